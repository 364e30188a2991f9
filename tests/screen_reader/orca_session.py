"""A private desktop with the real Orca screen reader, for road tests of what a blind player hears.

One X display (Xvfb), one D-Bus session with its accessibility bus, speech-dispatcher writing to
libao's null driver, and Orca in the Russian locale with its debug file. What Orca hands to speech
is read from that file; keys reach the launcher through the X server as a keyboard would send
them, so Orca hears them too.

Orca refuses to start while another Orca of the same user runs, so a session holds a lock for
the user while it runs.
"""

import contextlib
import ctypes
import fcntl
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

LOCK_WAIT_SECONDS = 1200
# Orca writes its debug file through a buffer, so its last lines would reach the file only with
# the next ones; this starts Orca with that file written line by line.
ORCA_WITH_LINE_BUFFERED_DEBUG_FILE = """
import builtins, runpy, sys
debug_file = sys.argv[1]
real_open = builtins.open
def line_buffered(file, mode="r", *args, **kwargs):
    if file == debug_file:
        kwargs["buffering"] = 1
    return real_open(file, mode, *args, **kwargs)
builtins.open = line_buffered
sys.argv = ["/usr/bin/orca", "--debug-file", debug_file]
runpy.run_path("/usr/bin/orca", run_name="__main__")
"""
START_SECONDS = 120


class CannotRun(Exception):
    """Orca cannot run on this machine; the reason says why."""


class LockNotHad(Exception):
    """Another road test kept Orca busy for longer than a test may wait."""


PR_SET_PDEATHSIG = 1


def end_with_parent():
    # Everything started here ends when the test does, even when the test itself is killed.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def _require_programs(names):
    missing = [name for name in names if not shutil.which(name)]
    if missing:
        raise CannotRun("missing programs: " + ", ".join(missing))


@contextlib.contextmanager
def user_lock():
    path = os.path.join(tempfile.gettempdir(), "zuvek-orca-%d.lock" % os.getuid())
    with open(path, "a") as lock:
        deadline = time.monotonic() + LOCK_WAIT_SECONDS
        while True:
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if time.monotonic() > deadline:
                    raise LockNotHad("another Orca road test held %s for %d s" %
                                     (path, LOCK_WAIT_SECONDS))
                time.sleep(0.5)
        try:
            yield
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)


def other_orcas():
    found = subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"],
                           stdout=subprocess.PIPE, text=True, check=False)
    return found.stdout.split()


class Speech:
    """What Orca handed to speech, read from its debug file as it grows.

    Items are ("say", text) for every utterance and ("done", event) where Orca finished handling
    an input or object event, such as "object:state-changed:focused" or
    "ATSPI_KEY_RELEASED_EVENT: 'Tab'"; the utterances of one event come before its "done".
    """

    SAY = re.compile(r"^[\d:.]+ - SPEECH OUTPUT: '(.*?)'(?: voice=\S+)?\s?\[?\{.*\}\]?$", re.S)
    DONE = re.compile(r"^\^{5} PROCESS (?:OBJECT EVENT )?(.*?)(?: \(\d+\))? \^{5}$")

    def __init__(self, path):
        self.path = path
        self.items = []
        self._offset = 0
        self._partial = ""
        self._open_say = None

    def read(self):
        try:
            with open(self.path, "rb") as debug_file:
                debug_file.seek(self._offset)
                chunk = debug_file.read()
        except FileNotFoundError:
            return
        self._offset += len(chunk)
        lines = (self._partial + chunk.decode("utf-8", "replace")).split("\n")
        self._partial = lines.pop()
        for line in lines:
            self._take(line)

    def _take(self, line):
        if self._open_say is not None:
            self._open_say += "\n" + line
            self._close_say()
            return
        if " - SPEECH OUTPUT: '" in line:
            self._open_say = line
            self._close_say()
            return
        done = self.DONE.match(line)
        if done:
            self.items.append(("done", done.group(1)))

    def _close_say(self):
        said = self.SAY.match(self._open_say)
        if said:
            self.items.append(("say", said.group(1)))
            self._open_say = None
        elif self._open_say.count("\n") > 20:
            self._open_say = None

    def mark(self):
        self.read()
        return len(self.items)

    def size(self):
        """How far Orca has written its debug file."""
        self.read()
        return self._offset

    def said_since(self, mark):
        self.read()
        return [text for kind, text in self.items[mark:] if kind == "say"]


class OrcaDesktop:
    """Starts the desktop in a fresh folder; stop() ends everything it started."""

    def __init__(self, work):
        self.work = work
        self.processes = []
        self.env = None
        self.speech = Speech(os.path.join(work, "orca-debug.out"))

    # -- start-up ------------------------------------------------------------------------------

    def start(self):
        _require_programs(["Xvfb", "dbus-daemon", "xfwm4", "xprop", "speech-dispatcher", "orca",
                           "xdotool", "localedef", "pgrep"])
        others = other_orcas()
        if others:
            raise CannotRun("another Orca of this user is running (pid %s); Orca allows one" %
                            ", ".join(others))
        self.env = self._environment()
        self._start_display()
        self._start_session_bus()
        self._start_window_manager()
        self._start_speech_dispatcher()
        self._start_orca()

    def _environment(self):
        home = os.path.join(self.work, "home")
        runtime = os.path.join(self.work, "runtime")
        for folder in (home, runtime):
            os.makedirs(folder, mode=0o700, exist_ok=True)
        env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "HOME": home,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "TMPDIR": runtime,
            "LOCPATH": self._russian_locale(),
            "LANG": "ru_RU.UTF-8",
            "LANGUAGE": "ru",
            "LC_ALL": "ru_RU.UTF-8",
            "GSETTINGS_BACKEND": "memory",
        }
        # libao's null driver: speech-dispatcher plays what it would say into nothing.
        with open(os.path.join(home, ".libao"), "w") as libao:
            libao.write("default_driver=null\n")
        return env

    def _russian_locale(self):
        folder = os.path.join(self.work, "locale")
        os.makedirs(folder, exist_ok=True)
        made = subprocess.run(["localedef", "-i", "ru_RU", "-f", "UTF-8",
                               os.path.join(folder, "ru_RU.UTF-8")],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              check=False)
        if not os.path.isdir(os.path.join(folder, "ru_RU.UTF-8")):
            raise CannotRun("the Russian locale cannot be built: " + made.stdout.strip())
        return folder

    def _spawn(self, name, command, **kwargs):
        log = open(os.path.join(self.work, name + ".log"), "wb")
        process = subprocess.Popen(command, env=kwargs.pop("env", self.env), stdout=log,
                                   stderr=subprocess.STDOUT, start_new_session=True,
                                   preexec_fn=end_with_parent, **kwargs)
        self.processes.append((name, process))
        return process

    def _start_display(self):
        read_end, write_end = os.pipe()
        self._spawn("xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                             "1280x1024x24", "-nolisten", "tcp"], pass_fds=(write_end,))
        os.close(write_end)
        number = self._read_line(read_end, "Xvfb never named its display")
        self.env["DISPLAY"] = ":" + number

    def _start_session_bus(self):
        read_end, write_end = os.pipe()
        self._spawn("dbus", ["dbus-daemon", "--session", "--nofork",
                             "--print-address=%d" % write_end], pass_fds=(write_end,))
        os.close(write_end)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self._read_line(
            read_end, "the session bus never gave its address")

    def _read_line(self, fd, failure):
        deadline = time.monotonic() + START_SECONDS
        text = b""
        with os.fdopen(fd, "rb", buffering=0) as pipe:
            while not text.endswith(b"\n"):
                if time.monotonic() > deadline:
                    raise CannotRun(failure)
                byte = pipe.read(1)
                if not byte:
                    raise CannotRun(failure)
                text += byte
        return text.decode().strip()

    def _start_window_manager(self):
        # A desktop's window manager: it gives the keyboard to a new window, and back to the
        # window a message box was opened over once the box closes.
        self._spawn("xfwm4", ["xfwm4", "--compositor=off", "--sm-client-disable"])

        def managed():
            shown = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                   env=self.env, stdout=subprocess.PIPE, text=True, check=False)
            return "window id" in shown.stdout

        self._wait(managed, "the window manager never took the display")

    def _start_speech_dispatcher(self):
        config = os.path.join(self.work, "speechd")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "speechd.conf"), "w") as conf:
            conf.write('AudioOutputMethod "libao"\n'
                       'AddModule "dummy" "sd_dummy" ""\n'
                       'DefaultModule dummy\n'
                       'LanguageDefaultModule "ru" "dummy"\n')
        socket = os.path.join(self.work, "speechd.sock")
        self.env["SPEECHD_ADDRESS"] = "unix_socket:" + socket
        self._spawn("speech-dispatcher", ["speech-dispatcher", "--run-single", "--config-dir",
                                          config, "--socket-path", socket, "--timeout", "0",
                                          "--log-dir", os.path.join(self.work, "speechd-log")])
        self._wait(lambda: os.path.exists(socket), "speech-dispatcher never opened its socket")

    def _start_orca(self):
        self._spawn("orca", ["/usr/bin/python3", "-c", ORCA_WITH_LINE_BUFFERED_DEBUG_FILE,
                             self.speech.path])
        # Orca's greeting, in Russian: it is running, speaking, and has its translation.
        self._wait(lambda: "Чтение с экрана включено." in self.speech.said_since(0),
                   "Orca never said it started (see orca.log)")

    def _wait(self, ready, failure, seconds=START_SECONDS):
        deadline = time.monotonic() + seconds
        while not ready():
            for name, process in self.processes:
                if process.poll() is not None:
                    raise CannotRun("%s ended with status %s (see %s.log)" %
                                    (name, process.returncode, name))
            if time.monotonic() > deadline:
                raise CannotRun(failure)
            time.sleep(0.1)

    # -- the application -----------------------------------------------------------------------

    def start_application(self, name, command, cwd, extra_env):
        env = dict(self.env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   **extra_env)
        return self._spawn(name, command, cwd=cwd, env=env)

    def activate_window(self, title, seconds=START_SECONDS):
        """Waits until the window titled `title` is shown and makes it the active one, as a
        click on it in the task bar would."""
        subprocess.run(["timeout", str(seconds), "xdotool", "search", "--sync", "--onlyvisible",
                        "--name", "^%s$" % re.escape(title), "windowactivate", "--sync"],
                       env=self.env, check=True, stdout=subprocess.DEVNULL)

    def keys(self, *names):
        subprocess.run(["xdotool", "key", "--delay", "80"] + list(names), env=self.env,
                       check=True)

    def type_text(self, text):
        subprocess.run(["xdotool", "type", "--delay", "120", text], env=self.env, check=True)

    # -- the end -------------------------------------------------------------------------------

    def stop(self):
        for name, process in reversed(self.processes):
            if process.poll() is None:
                with contextlib.suppress(ProcessLookupError):
                    os.killpg(process.pid, signal.SIGTERM)
                try:
                    process.wait(15)
                except subprocess.TimeoutExpired:
                    with contextlib.suppress(ProcessLookupError):
                        os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
            # The bus starts the accessibility bus and its registry in the bus's own group; they
            # end with their bus, and anything left of the group goes now.
            with contextlib.suppress(ProcessLookupError, PermissionError):
                os.killpg(process.pid, signal.SIGKILL)
        self.processes = []
