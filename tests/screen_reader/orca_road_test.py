#!/usr/bin/python3
"""A blind player's road through the launcher with the real Orca, keyboard only.

The real launcher runs against the real stand-in store server on a private desktop
(orca_session.py). Every key goes through the X server; after each one the test waits for what
Orca hands to speech and checks it: the login fields and the sign-in, a library card, the
store's price, purchase and the focus after its message box, the profile's rows, and the
registration fields. Everything Orca said is kept in ARTIFACTS/orca-road.txt, screen by screen.

Usage: orca_road_test.py LAUNCHER STORE_SERVER ARTIFACTS [--record]
With --record nothing is checked: each step waits until Orca has been quiet for a while and the
transcript is kept as it is, for comparing two builds.
Exits 77 (a skip) with the reason when Orca cannot run on this machine.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The source tree stays as it is.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from orca_session import (  # noqa: E402
    CannotRun, LockNotHad, OrcaDesktop, end_with_parent, user_lock)

SKIP = 77
WINDOW_TITLE = "Зувек Лаунчер"
# What a busy machine may take, at most, between a key and what Orca says about it.
SPEECH_SECONDS = 90
QUIET_SECONDS = 3
# Tab presses that may pass before a control is reached on any screen.
MOST_TABS = 16
# The events whose handling announces the focused control.
FOCUS_EVENTS = ("object:state-changed:focused", "focus:")
# Every event Orca handles, for speech that is not about the focus.
ANY_EVENT = ("",)


class RoadFailed(Exception):
    pass


def key_echo(text):
    # Orca speaks a pressed key's name followed by its locking state, empty unless a lock is on.
    return text.endswith(" ")


class Road:
    def __init__(self, desktop, record, transcript):
        self.desktop = desktop
        self.speech = desktop.speech
        self.record = record
        self.transcript = transcript
        self.failures = []

    def screen(self, title):
        self.transcript.append("\n## " + title)
        print("==", title, flush=True)

    def _note(self, action, said):
        self.transcript.append("%s → %s" % (action, " | ".join(said) if said else "(тишина)"))
        print("  %s → %r" % (action, said), flush=True)

    def check(self, ok, what):
        if ok or self.record:
            return
        self.failures.append(what)
        print("  FAILED:", what, flush=True)

    # -- waiting on what Orca says ----------------------------------------------------------

    def _wait(self, ready):
        deadline = time.monotonic() + SPEECH_SECONDS
        while time.monotonic() < deadline:
            if ready():
                return True
            time.sleep(0.1)
        return False

    def _settled(self, mark):
        """Record mode: Orca has handled the keys pressed since `mark` and then written nothing
        for a while."""
        last_size, since = -1, time.monotonic()

        def quiet():
            nonlocal last_size, since
            size = self.speech.size()
            if size != last_size:
                last_size, since = size, time.monotonic()
            keys_done = any(kind == "done" and text.startswith("ATSPI_KEY_RELEASED")
                            for kind, text in self.speech.items[mark:])
            return keys_done and time.monotonic() - since > QUIET_SECONDS

        self._wait(quiet)
        return self.speech.said_since(mark)

    def _past_press(self, mark, nth):
        """The place in Orca's record just past its handling of the `nth` key pressed since
        `mark`, or None while it has not handled that one yet. What Orca says after it is about
        that key; what it says before is late speech of events that came earlier."""
        if nth == 0:
            return mark
        pressed = 0
        for index in range(mark, len(self.speech.items)):
            kind, text = self.speech.items[index]
            if kind == "done" and text.startswith("ATSPI_KEY_PRESSED"):
                pressed += 1
                if pressed == nth:
                    return index + 1
        return None

    def _spoke_and_finished(self, start, events, pattern):
        """Whether, from `start` on, Orca has said something more than a key's name, matching
        `pattern` when given, and then finished handling one of `events`."""
        said = []
        for kind, text in self.speech.items[start:]:
            if kind == "say" and not key_echo(text):
                said.append(text)
            elif kind == "done" and said and text.startswith(events):
                if pattern is None or re.search(pattern, "\n".join(said)):
                    return True
        return False

    def announcement(self, mark, events=FOCUS_EVENTS, pattern=None, nth_press=0):
        """Everything Orca said since `mark`, once it has handled the `nth_press` key pressed
        since then and after it announced one of `events` (by default the focus moving) with
        speech matching `pattern`."""
        if self.record:
            return self._settled(mark)

        def announced():
            self.speech.read()
            start = self._past_press(mark, nth_press)
            return start is not None and self._spoke_and_finished(start, events, pattern)

        found = self._wait(announced)
        said = self.speech.said_since(mark)
        if not found:
            self.check(False, "Orca never said /%s/ on %s; it said %r" %
                       (pattern or ".", " or ".join(events), said))
        return said

    def handled(self, mark, presses):
        """Everything Orca said since `mark`, once it has handled `presses` key presses."""
        if self.record:
            return self._settled(mark)
        found = self._wait(lambda: (self.speech.read(),
                                    self._past_press(mark, presses) is not None)[1])
        self.check(found, "Orca never handled %d key presses" % presses)
        return self.speech.said_since(mark)

    # -- the keyboard ------------------------------------------------------------------------

    def press(self, *keys, expect=None, events=FOCUS_EVENTS, label=None):
        """Presses `keys` and waits until Orca has announced the focus (or `events`) with
        speech matching `expect`."""
        mark = self.speech.mark()
        self.desktop.keys(*keys)
        said = self.announcement(mark, events, expect, nth_press=1)
        self._note(label or "+".join(keys), said)
        return said

    def press_quietly(self, *keys, label=None):
        """Presses `keys` that need not make Orca say anything, and waits until it has handled
        them."""
        mark = self.speech.mark()
        self.desktop.keys(*keys)
        said = self.handled(mark, sum(len(key.split("+")) for key in keys))
        self._note(label or " ".join(keys), said)
        return said

    def type_text(self, text, then_key, expect):
        """Types `text`, then presses `then_key` and waits until the focus it moves is announced
        with `expect`: whatever the typing made Orca say is in by then."""
        mark = self.speech.mark()
        self.desktop.type_text(text)
        self.desktop.keys(then_key)
        said = self.announcement(mark, FOCUS_EVENTS, expect, nth_press=presses_to_type(text) + 1)
        self._note("«%s» %s" % (text, then_key), said)
        return said

    def tab_to(self, pattern, key="Tab"):
        """Presses Tab until Orca's announcement of the focused control matches `pattern`."""
        for _ in range(MOST_TABS):
            said = self.press(key)
            if re.search(pattern, " ".join(said)):
                return said
        self.check(False, "Tab never reached /%s/" % pattern)
        return []


def presses_to_type(text):
    """The keys xdotool presses to type `text` on a US keyboard: Shift too for the capitals and
    the shifted signs."""
    shifted = sum(1 for char in text if char.isupper() or char in '~!@#$%^&*()_+{}|:"<>?')
    return len(text) + shifted


def start_store_server(program, work):
    log_path = os.path.join(work, "store-server.log")
    log = open(log_path, "wb")
    server = subprocess.Popen([program, "--port", "0", "--data", os.path.join(work, "store")],
                              stdout=log, stderr=subprocess.STDOUT,
                              preexec_fn=end_with_parent)
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        with open(log_path, encoding="utf-8", errors="replace") as shown:
            found = re.search(r"Слушает (https:\S+)", shown.read())
        if found:
            return server, found.group(1)
        if server.poll() is not None:
            break
        time.sleep(0.1)
    server.kill()
    raise RoadFailed("the store server never listened; see " + log_path)


def said_letters(said):
    """The typed letters and digits that Orca spoke, one by one, as key names or echoes."""
    return [text for text in said if re.fullmatch(r"[a-z0-9] ?", text)]


def login(road):
    road.screen("Вход")
    mark = road.speech.mark()
    road.desktop.activate_window(WINDOW_TITLE)
    said = road.announcement(mark, pattern=r"Email или Логин:")
    road._note("окно получило фокус", said)
    road.check(re.search(r"Email или Логин: текст", "\n".join(said)),
               "the focused login field is announced with its caption and role")
    said = road.announcement(mark, ANY_EVENT, r"Лаунчер актуален \(v")
    road._note("проверка обновлений", [text for text in said if "Лаунчер" in text])

    said = road.type_text("player", "Tab", r"Пароль: пароль")
    said = road.type_text("wrong999", "Tab", r"Забыл пароль\?")
    road.check(not said_letters(said),
               "no letter of the password is spoken; Orca said %r" % said_letters(said))
    road.check(not any("Введите пароль" in text for text in said),
               "leaving the filled password field does not speak its placeholder")

    road.tab_to(r"Войти")
    road.press("space", expect=r"Ошибка авторизации", events=ANY_EVENT, label="space (Войти)")
    said = road.press("Return", expect=r"Войти", label="Return (закрыть сообщение)")
    road.check("Регистрация" not in " ".join(said),
               "after the error box the focus is back on «Войти»")

    road.tab_to(r"Забыл пароль\?", key="shift+Tab")
    road.press("shift+Tab", expect=r"Пароль:")
    road.press_quietly("ctrl+a", "BackSpace")
    said = road.type_text("player123", "Tab", r"Забыл пароль\?")
    road.check(not said_letters(said),
               "no letter of the password is spoken; Orca said %r" % said_letters(said))
    road.tab_to(r"Войти")


def library(road):
    road.screen("Библиотека")
    said = road.press("space", expect=r"Библиотека", label="space (Войти)")
    said = road.tab_to(r"Скачать|Играть|Обновить")
    joined = " ".join(said)
    road.check("треугольник" not in joined, "the card's action is read without its symbol")
    titles = re.findall(r"Neon Drift|Тайга", joined)
    road.check(len(titles) == 1, "the card's title is said once; Orca said %r" % said)


def store(road):
    road.screen("Магазин")
    road.tab_to(r"Магазин", key="shift+Tab")
    road.press("space", expect=r"Магазин", label="space (Магазин)")
    said = road.tab_to(r"Pixel Siege панель\. Купить нажимаемая кнопка")
    road.check(re.search(r"Купить нажимаемая кнопка\. 299 ₽", " ".join(said)),
               "«Купить» tells the price; Orca said %r" % said)
    road.press("space", expect=r"Успех", events=ANY_EVENT, label="space (Купить)")
    # The store is drawn anew, and the button that opened the box is gone: the first control.
    said = road.press("Return", expect=r"Профиль нажимаемая кнопка",
                      label="Return (закрыть сообщение)")
    road.check(not re.search(r"Выход", " ".join(said)),
               "after the purchase box the focus is not on sign-out")
    said = road.tab_to(r"Куплено")
    road.check(re.search(r"Куплено нажимаемая кнопка неактивно", " ".join(said)),
               "an owned game's «Куплено» is read as unavailable")


def profile(road):
    road.screen("Профиль")
    road.tab_to(r"Профиль", key="shift+Tab")
    road.press("space", expect=r"Профиль", label="space (Профиль)")
    # Orca's flat review of the window, line by line from its top.
    review = ("ATSPI_KEY",)
    road.press("KP_Subtract", expect=r"общего осмотра", events=review,
               label="KP_Subtract (обзор)")
    road.press("Insert+KP_Home", events=review, label="Insert+KP_7 (в начало)")
    heard = []
    for _ in range(12):
        said = road.press("KP_Prior", events=review, label="KP_9 (следующая строка)")
        heard += said
        if any("Регистрация:" in text for text in said):
            break
    joined = " ".join(heard)
    for row in ("ID:", "Логин:", "player", "Email:", "Роль:", "Игрок", "Регистрация:",
                "Аватар"):
        road.check(row in joined, "flat review reaches «%s»" % row)
    road.press("KP_Subtract", expect=r"общего осмотра", events=review,
               label="KP_Subtract (конец обзора)")


def registration(road):
    road.screen("Регистрация")
    road.tab_to(r"Назад", key="shift+Tab")
    road.press("space", expect=r"Библиотека", label="space (Назад)")
    road.tab_to(r"Выйти", key="shift+Tab")
    road.press("space", expect=r"Email или Логин:", label="space (Выйти)")
    road.tab_to(r"Регистрация")
    road.press("space", expect=r"Электронная почта", label="space (Регистрация)")
    road.type_text("blind@example.com", "Tab", r"Имя пользователя")
    said = road.type_text("blind", "Tab", r"Пароль")
    road.check(re.search(r"Пароль пароль", " ".join(said)), "the password field is one")
    said = road.type_text("secret1", "Tab", r"Создать аккаунт")
    road.check(not said_letters(said),
               "no letter of the password is spoken; Orca said %r" % said_letters(said))
    road.check(not any(text == "пароль" for text in said),
               "leaving the filled password field does not speak its placeholder")
    mark = road.speech.mark()
    road.press("space", expect=r"Код подтверждения", label="space (Создать аккаунт)")
    said = road.announcement(mark, ANY_EVENT, r"Код отправлен на blind@example\.com")
    road._note("код отправлен", [text for text in said if "Код отправлен" in text])


def run(launcher, store_server, artifacts, record):
    work = tempfile.mkdtemp(prefix="zuvek-orca-")
    transcript = ["# Что сказал Orca"]
    server = None
    desktop = OrcaDesktop(work)
    try:
        server, origin = start_store_server(store_server, work)
        desktop.start()
        client = os.path.join(work, "client")
        os.makedirs(client)
        desktop.start_application(
            "launcher", [launcher], client,
            {"ZUVEK_BASE_URL": origin,
             "ZUVEK_CA_BUNDLE": os.path.join(work, "store", "tls", "ca.pem")})
        road = Road(desktop, record, transcript)
        for part in (login, library, store, profile, registration):
            part(road)
        return road.failures
    finally:
        desktop.stop()
        if server:
            server.terminate()
            server.wait(30)
        os.makedirs(artifacts, exist_ok=True)
        with open(os.path.join(artifacts, "orca-road.txt"), "w") as kept:
            kept.write("\n".join(transcript) + "\n")
        for name in ("orca-debug.out", "launcher.log", "orca.log"):
            if os.path.exists(os.path.join(work, name)):
                shutil.copy(os.path.join(work, name), os.path.join(artifacts, name))
        shutil.rmtree(work, ignore_errors=True)


def main():
    # A test runner that gives up on the test ends it with SIGTERM: the desktop is taken down.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("ended by SIGTERM"))
    args = [arg for arg in sys.argv[1:] if arg != "--record"]
    if len(args) != 3:
        sys.exit(__doc__)
    launcher, store_server, artifacts = (os.path.abspath(arg) for arg in args)
    try:
        with user_lock():
            failures = run(launcher, store_server, artifacts, "--record" in sys.argv)
    except CannotRun as reason:
        print("SKIPPED: Orca cannot run here:", reason)
        sys.exit(SKIP)
    except (LockNotHad, RoadFailed) as failure:
        sys.exit("FAILED: %s" % failure)
    if failures:
        print("\n%d check(s) failed:" % len(failures))
        for failure in failures:
            print(" -", failure)
        sys.exit(1)
    print("Orca road test passed; transcript in", os.path.join(artifacts, "orca-road.txt"))


if __name__ == "__main__":
    main()
