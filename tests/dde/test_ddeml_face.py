"""The library's face, read from ddeml.h itself: the built library exports exactly the header's
calls, by their C names, in the version node of its SONAME; and the face tests (ddeml_c_face.c)
use every call, type, macro and constant of the header and of the basic types it includes.

Environment: DDE_LIBRARY (the built libvelmo-dde.so), DDEML_HEADER, WIN_TYPES_HEADER, and
FACE_SOURCES (the face tests' sources, separated by ":")."""

import os
import re
import subprocess
import unittest

IDENTIFIER = re.compile(r"[A-Za-z_]\w*")


def header_declarations(header, types_header):
    """The calls, type names and macros that the header and its basic types declare."""
    # The preprocessor drops the comments and expands CALLBACK and WINAPI; its line markers
    # tell which file each line comes from, so that the system headers' lines are left out.
    preprocessed = subprocess.run(
        ["cc", "-E", "-std=c99", "-I", os.path.dirname(types_header), header],
        check=True, capture_output=True, text=True).stdout
    ours = {os.path.realpath(header), os.path.realpath(types_header)}
    text, inside = [], False
    for line in preprocessed.splitlines():
        marker = re.match(r'# \d+ "([^"]+)"', line)
        if marker:
            inside = os.path.realpath(marker.group(1)) in ours
        elif inside:
            text.append(line)
    calls, types = set(), set()
    depth, statement = 0, ""
    for character in "\n".join(text):
        depth += {"{": 1, "}": -1}.get(character, 0)
        if character == ";" and depth == 0:
            statement = " ".join(statement.split())
            pointer = re.search(r"\(\s*\*\s*(\w+)\s*\)\s*\(", statement)
            if statement.startswith("typedef"):
                types.add(pointer.group(1) if pointer else IDENTIFIER.findall(statement)[-1])
            elif "(" in statement:
                calls.add(IDENTIFIER.findall(statement.split("(")[0])[-1])
            statement = ""
        else:
            statement += character
    macros = set()
    for path in (header, types_header):
        with open(path, encoding="utf-8") as source:
            macros |= set(re.findall(r"^\s*#\s*define\s+(\w+)", source.read(), re.MULTILINE))
    return calls, types, macros


class Face(unittest.TestCase):
    def setUp(self):
        self.calls, self.types, self.macros = header_declarations(
            os.environ["DDEML_HEADER"], os.environ["WIN_TYPES_HEADER"])
        # The parse itself: a header that it reads as empty would make both tests pass.
        self.assertIn("DdeInitializeA", self.calls)
        self.assertIn("CONVINFO", self.types)
        self.assertIn("XTYP_EXECUTE", self.macros)

    def test_library_exports_exactly_the_headers_calls(self):
        library = os.environ["DDE_LIBRARY"]
        dynamic = subprocess.run(["readelf", "-d", library], check=True, capture_output=True,
                                 text=True).stdout
        soname = re.search(r"\(SONAME\).*\[libvelmo-dde\.so\.(\d+)\]", dynamic)
        self.assertIsNotNone(soname, dynamic)
        node = f"VELMO_DDE_{soname.group(1)}"
        symbols = subprocess.run(["nm", "-D", "--defined-only", library], check=True,
                                 capture_output=True, text=True).stdout.split("\n")
        exported, versions = set(), set()
        for line in filter(None, symbols):
            _, kind, name = line.split()
            name, _, version = name.partition("@@")
            if kind == "A":
                versions.add(name)
                continue
            exported.add(name)
            self.assertEqual(version, node, f"{name} is not in the version node {node}")
        self.assertEqual(versions, {node})
        self.assertEqual(sorted(exported - self.calls), [], "exported, but not in ddeml.h")
        self.assertEqual(sorted(self.calls - exported), [], "in ddeml.h, but not exported")

    def test_face_tests_use_all_of_the_header(self):
        used = set()
        for path in os.environ["FACE_SOURCES"].split(":"):
            with open(path, encoding="utf-8") as source:
                used |= set(IDENTIFIER.findall(source.read()))
        for kind, names in (("call", self.calls), ("type", self.types),
                            ("macro", self.macros)):
            with self.subTest(kind):
                self.assertEqual(sorted(names - used), [], f"no face test uses these {kind}s")


if __name__ == "__main__":
    unittest.main()
