"""velmo_dde installs from its source tree into a virtual environment, as Debian's Python wants,
without a network (setuptools from Debian's python3-setuptools), and works from there."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "desktop"))
from desktop import run_cases  # noqa: E402

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "dde", "python")
# The installed module loads the library and tells a missing bus from other faults.
SCRIPT = """
import velmo_dde
print(velmo_dde.__file__)
try:
    velmo_dde.connect("Nobody", "T")
except velmo_dde.DdeNoBus as error:
    print(error.name)
"""


class Install(unittest.TestCase):
    def test_installs_into_a_venv_without_a_network_and_imports_from_there(self):
        root = tempfile.mkdtemp(prefix="velmo-dde-venv-")
        self.addCleanup(shutil.rmtree, root)
        # pip builds beside pyproject.toml: a copy keeps the source tree clean.
        source = shutil.copytree(SOURCE, os.path.join(root, "source"),
                                 ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
        venv = os.path.join(root, "venv")
        environment = {name: value for name, value in os.environ.items() if name != "PYTHONPATH"}
        subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", venv],
                       check=True, timeout=120)
        subprocess.run([os.path.join(venv, "bin", "pip"), "install", "--no-index",
                        "--no-build-isolation", source], env=environment, check=True,
                       capture_output=True, timeout=300)
        result = subprocess.run(
            [os.path.join(venv, "bin", "python"), "-c", SCRIPT], cwd=root, capture_output=True,
            text=True, timeout=60,
            env={**environment, "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"})
        self.assertEqual(result.returncode, 0, result.stderr)
        module, error = result.stdout.splitlines()
        self.assertTrue(module.startswith(os.path.join(venv, "lib")), module)
        self.assertEqual(error, "DMLERR_SYS_ERROR")
        self.assertTrue(os.path.exists(os.path.join(os.path.dirname(module), "py.typed")))


if __name__ == "__main__":
    run_cases()
