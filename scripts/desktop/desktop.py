"""A private desktop for end-to-end tests: an X server with a window manager,
a session bus with the accessibility bus enabled, and helpers to start the
programs, send real input events and read windows as a screen reader does."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

# CTest's SKIP_RETURN_CODE of the end-to-end tests.
ALL_SKIPPED = 77


class Desktop:
    READER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "screen_reader.py")

    def __init__(self, dpi=96, window_manager=True, size="1024x768"):
        self.processes = []
        self._reader = None
        self.runtime_dir = tempfile.mkdtemp(prefix="velmo-e2e-")
        self.env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                     "QT_QPA_PLATFORM", "SESSION_MANAGER", "AT_SPI_BUS_ADDRESS"):
            self.env.pop(name, None)
        self.env["XDG_RUNTIME_DIR"] = self.runtime_dir
        os.chmod(self.runtime_dir, 0o700)
        # Settings of the desktop's own tools; each program started gets a fresh one.
        self.env["XDG_CONFIG_HOME"] = self.fresh_config_home()
        self._start_x(dpi, size)
        if window_manager:
            self._start_window_manager()
        self._start_bus()

    # -- set-up ---------------------------------------------------------
    def _start_x(self, dpi, size):
        read_end, write_end = os.pipe()
        server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size + "x24",
             "-dpi", str(dpi), "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.processes.append(server)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number
        if dpi != 96:
            subprocess.run(["xrdb", "-merge"], input=f"Xft.dpi: {dpi}\n", text=True,
                           env=self.env, check=True)

    def _start_window_manager(self):
        # Openbox runs the command once it has started up and takes on windows; it
        # marks the root window well before that, and a window mapped meanwhile waits.
        ready = os.path.join(self.runtime_dir, "window-manager-ready")
        self.processes.append(subprocess.Popen(
            ["openbox", "--sm-disable", "--startup", "touch " + ready], env=self.env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for(lambda: os.path.exists(ready), "the window manager")

    def _start_bus(self):
        bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
            env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.processes.append(bus)
        address = bus.stdout.readline().strip()
        if not address:
            raise RuntimeError("dbus-daemon did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        # Programs started from now on find the accessibility bus enabled and
        # expose their controls through AT-SPI.
        self.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus",
                  "--object-path", "/org/a11y/bus", "--method",
                  "org.freedesktop.DBus.Properties.Set", "org.a11y.Status",
                  "IsEnabled", "<true>"])

    # -- programs -------------------------------------------------------
    def run(self, command, **kwargs):
        return subprocess.run(command, env=self.env, check=True, capture_output=True,
                              text=True, timeout=30, **kwargs).stdout

    def fresh_config_home(self):
        """An empty XDG_CONFIG_HOME: no program reads the user's settings or another's."""
        return tempfile.mkdtemp(prefix="config-", dir=self.runtime_dir)

    def start(self, command, env=None, **kwargs):
        """Starts a program with a fresh XDG_CONFIG_HOME, unless env names one."""
        environment = {**self.env, "XDG_CONFIG_HOME": self.fresh_config_home(), **(env or {})}
        process = subprocess.Popen(command, env=environment, **kwargs)
        self.processes.append(process)
        return process

    def read_application(self, application_name):
        """Every accessible object of an application, or None while it has none to read."""
        if self._reader is None:
            self._reader = self.start(["/usr/bin/python3", self.READER], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, text=True)
        self._reader.stdin.write(application_name + "\n")
        self._reader.stdin.flush()
        answer = self._reader.stdout.readline()
        if not answer:
            raise RuntimeError("the screen reader ended")
        return json.loads(answer)

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            for stream in (process.stdin, process.stdout, process.stderr):
                if stream:
                    stream.close()
        shutil.rmtree(self.runtime_dir, ignore_errors=True)

    # -- windows --------------------------------------------------------
    def window_id(self, title, timeout=15, shown=False):
        """The id of a window of that title; with shown, of one that the window manager
        shows. A program found by its title alone may map its window later, and the window
        manager then gives that window the focus, away from the window that a test is
        working; and a program may have hidden windows of the same title."""
        found = []
        only_visible = ["--onlyvisible"] if shown else []

        def search():
            result = subprocess.run(["xdotool", "search", *only_visible, "--name", f"^{title}$"],
                                    env=self.env, capture_output=True, text=True)
            found[:] = result.stdout.split()
            return bool(found)

        wait_for(search, f"a {'shown ' if shown else ''}window titled {title!r}", timeout)
        return found[-1]

    def close_window(self, window):
        """Closes a window as its title bar's close button does: the window manager is asked
        (_NET_CLOSE_WINDOW) and sends the program WM_DELETE_WINDOW. Not by Alt+F4: under load
        openbox now and then lets that key binding pass unheard, and the window stays open."""
        self.run(["wmctrl", "-i", "-c", window])

    def activate(self, window):
        """Raises a window and gives it the keyboard focus, and returns once it has them.
        The request is repeated: the window manager drops it for a window that it has not
        taken on yet, and xdotool's own --sync then gives up silently."""
        def active():
            answer = subprocess.run(["xdotool", "getactivewindow"], env=self.env,
                                    capture_output=True, text=True)
            if answer.stdout.strip() == window:
                return True
            subprocess.run(["xdotool", "windowactivate", window], env=self.env,
                           capture_output=True)
            return False

        wait_for(active, f"window {window} to be active")

    def screenshot(self, path, window=None):
        target = ["-window", window] if window else ["-window", "root"]
        self.run(["import", *target, path])


def wait_for(condition, what, timeout=15):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def run_cases():
    """Runs the cases named on the command line as unittest.main does, and ends with
    ALL_SKIPPED when every case skipped and none failed, so that CTest shows them skipped.
    In CI (CI=true) a skipped case fails the run: CI must show that everything ran."""
    result = unittest.main(module="__main__", exit=False, verbosity=2).result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.skipped and os.environ.get("CI") == "true":
        print(f"CI=true: {len(result.skipped)} skipped case(s) fail the run", file=sys.stderr)
        sys.exit(1)
    sys.exit(ALL_SKIPPED if result.testsRun > 0 and len(result.skipped) == result.testsRun else 0)


def kill(process, sig=signal.SIGKILL):
    process.send_signal(sig)
    process.wait(10)


class Program:
    """A program on the desktop, read through AT-SPI and worked with xdotool."""

    def __init__(self, desktop, application_name, title):
        self.desktop = desktop
        self.application_name = application_name
        self.title = title
        self.window = desktop.window_id(title, shown=True)

    def read(self):
        """Every accessible object of the program, as a screen reader reads it."""
        return self.desktop.read_application(self.application_name) or []

    def find(self, role, name=None):
        return [item for item in self.read()
                if item["role"] == role and (name is None or item["name"] == name)]

    def text_of(self, role, name=None):
        found = self.find(role, name)
        if len(found) != 1:
            raise AssertionError(f"expected one {role} {name!r}, found {found}")
        return found[0]["text"] if found[0]["text"] is not None else found[0]["name"]

    def focused(self):
        found = [item for item in self.read() if item["focused"]]
        return found[0] if found else None

    def wait_for_label(self, text, timeout=15):
        wait_for(lambda: self.find("label", text), f"a label reading {text!r}", timeout)

    def click(self, button_name, role="push button"):
        """Raises the control's window and clicks the control with the mouse, at its centre."""
        items = self.read()
        found = [index for index, item in enumerate(items) if item["role"] == role
                 and (button_name is None or item["name"] == button_name)]
        if len(found) != 1:
            raise AssertionError(f"no single {role} {button_name!r}: {[items[i] for i in found]}")
        control = items[found[0]]
        frame = next(item for item in reversed(items[:found[0]]) if item["depth"] == 1)
        window = (self.window if frame["name"] == self.title
                  else self.desktop.window_id(frame["name"], shown=True))
        self.desktop.activate(window)
        # Relative to the window, both as the program sees it: wherever the window
        # manager has put the window since, the click lands on the control. Without
        # --sync, which waits for the pointer to move and so stalls when it is there
        # already; the server takes the move before the click all the same.
        x, y, width, height = control["extents"]
        x += width // 2 - frame["extents"][0]
        y += height // 2 - frame["extents"][1]
        self.desktop.run(["xdotool", "mousemove", "--window", window, str(x), str(y),
                          "click", "1"])

    def activate(self):
        self.desktop.activate(self.window)

    def close(self):
        self.desktop.close_window(self.window)

    def key(self, *keys):
        self.desktop.run(["xdotool", "key", "--clearmodifiers", *keys])

    def type(self, text):
        self.desktop.run(["xdotool", "type", "--delay", "10", text])
