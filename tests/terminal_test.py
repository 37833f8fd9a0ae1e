#!/usr/bin/env python3
"""Runs the built tinkery binary on a real pseudo-terminal, or on pipes.

Usage: python3 tests/terminal_test.py [--pipes] <path-to-tinkery>

Each case starts the tool in a fresh temporary directory and plays the user:
it waits until the expected text has arrived, then until the kernel shows the
tool blocked in a read of its standard input (/proc/PID/syscall, or
/proc/PID/wchan where that cannot be read) with nothing more printed, and only
then types the next answer.  Nothing waits for silence: a step takes as long
as the tool does.  At the end the whole transcript is compared byte for byte
with the expected one.

On the terminal (the default), standard input, output and error are the
slave side of a new pty, and the transcript is the tool's output interleaved
with the terminal's echo of what was typed.  That proves each prompt is on the
screen while the tool waits for its answer, but not that the tool flushes it:
the C library flushes standard output by itself before it reads a terminal.
The pty keeps its default settings: canonical input with echo, CR typed for
Enter turned into LF (ICRNL), and LF on output turned into CR LF (ONLCR).  So
a line the tool prints as "text\\n" arrives as "text\\r\\n", and an answer
typed as "answer\\r" is echoed as "answer\\r\\n".

With --pipes, standard input and output are pipes and nothing is echoed.  A
pipe's output is fully buffered, so a prompt that the tool does not flush
itself before it reads never arrives, and the case fails: that proves every
prompt is flushed before the tool reads.

Exit status: 0 when every case passes, 1 when any fails, 2 on bad usage.
"""

import errno
import os
import pty
import select
import shutil
import signal
import sys
import tempfile
import termios
import time
import traceback

PROMPT_TIMEOUT = 5.0  # how long to wait for expected output (slow CI)
EXIT_TIMEOUT = 5.0  # how long to wait for the tool to end
READ_TIMEOUT = 2.0  # how long the tool may take to read once its text has arrived
# How long the tool may sit in a read while the text it owes has not arrived:
# on a pipe its unflushed output never comes, on a terminal the kernel passes
# written bytes on within moments.
STALL_TIMEOUT = 1.0
POLL_INTERVAL = 0.002  # between two looks at the tool's state

# The number of the read system call on each machine, as the first field of
# /proc/PID/syscall gives it.
READ_SYSCALLS = {"x86_64": 0, "aarch64": 63, "riscv64": 63, "i686": 3, "armv7l": 3,
                 "ppc64le": 3, "s390x": 3}
# Where a read of a terminal or a pipe sleeps, as /proc/PID/wchan names it.
READ_WAIT_CHANNELS = {"wait_woken", "n_tty_read", "pipe_read", "anon_pipe_read"}

# ---------------------------------------------------------------------------
# What the tool prints.  Lines are given without their line end; prompts are
# printed with no line end at all.

MENU_LINES = [
    "+------Tinkery-------+",
    "1. Begin Blacksmithy Armor/Wep Creation",
    "2. Begin Bowcraft Weapon Creation",
    "3. Credits",
    "4. Exit",
    "+-------0.5b---------+",
    "",
    "",
    " " * 18 + "Tinkery v0.5beta by Dunst.",
]

SMITHING_TITLE = "##Tinkery 0.5b BLACKSMITHY ARMOR Generation##"
SMITHING_PROMPTS = [
    "Enter name of armor[Ex : Fire](no spaces): ",
    "Enter skill to make((PLATEMAIL))[Ex : 91.2](no spaces):",
    "Enter skill to make((CHAINMAIL))[Ex : 81.2](no spaces):",
    "Enter skill to make((RINGMAIL))[Ex : 71.2](no spaces):",
    "Enter armor defense((PLATEMAIL))[Ex : 80](no spaces):",
    "Enter armor defense((CHAINMAIL))[Ex : 60](no spaces):",
    "Enter armor defense((RINGMAIL))[Ex : 40](no spaces):",
    "Enter armor color(no spaces):",
    "Enter armor hitpoints[Ex : 120](no spaces):",
    "Enter ore skill to mine[Ex : 98.4](no spaces):",
    "Include weapons?[1 for yes, 0 for no]:",
]
SMITHING_DAMAGE_PROMPT = (
    "Highiest Weapon damage[Ex: 60, normal iron is 48-must be more than 48](no spaces):"
)

BOWCRAFT_TITLE = "##Tinkery 0.5b BOWCRAFT Generation##"
BOWCRAFT_PROMPTS = [
    "Enter name of Bow/Xbow[Ex : Lightning](no spaces): ",
    "Enter skill to make((Bow))[Ex : 91.2](no spaces):",
    "Enter skill to make((Crossbow))[Ex : 81.2](no spaces):",
    "Enter skill to make((Heavy Crossbow))[Ex : 71.2](no spaces):",
    "Enter color(no spaces):",
    "Enter weapon hitpoints[Ex : 120](no spaces):",
    "Enter log skill to harvest[Ex : 98.4](no spaces):",
    "Highiest Weapon damage[Ex: 65, normal wood is 43-must be more than 43](no spaces):",
]

GENERATING_ARMOR = "Generating Armor, please wait..."
GENERATING_ORE = "Generating Ore, please wait..."
GENERATING_INGOTS = "Generating Ingots, please wait..."
GENERATING_SKILLMENU = "Generating Skillmenu, please wait..."
GENERATING = "Generating, please wait..."
GENERATING_LOGS = "Generating Logs, please wait..."

CREDITS_EMPTY_LINES = 40
CREDITS_LINES = [
    "Tinkery, v0.5beta by Dunst.",
    "Tinkery is written in C++.",
]

METAL_FILES = [
    "item_weapons.scp",
    "item_armors.scp",
    "item_ores.scp",
    "item_ingots.scp",
    "item_skillmenu.scp",
]
WOOD_FILES = ["item_weapons.scp", "item_skillmenu.scp", "item_ores.scp"]
METAL_ONLY_FILES = ["item_armors.scp", "item_ingots.scp"]

# ---------------------------------------------------------------------------


class CaseFailure(Exception):
    pass


def screen_line(text):
    """A line the tool prints, as it arrives through the terminal."""
    return text.encode("latin-1") + b"\r\n"


def check_default_terminal(fd):
    """The expected echo and line ends assume the kernel's default pty mode."""
    iflag, oflag, _cflag, lflag, _ispeed, _ospeed, _cc = termios.tcgetattr(fd)
    problems = []
    if not lflag & termios.ICANON:
        problems.append("ICANON is off")
    if not lflag & termios.ECHO:
        problems.append("ECHO is off")
    if not iflag & termios.ICRNL:
        problems.append("ICRNL is off")
    if iflag & (termios.IGNCR | termios.INLCR):
        problems.append("IGNCR or INLCR is on")
    if not oflag & termios.OPOST:
        problems.append("OPOST is off")
    if not oflag & termios.ONLCR:
        problems.append("ONLCR is off")
    if oflag & (termios.OCRNL | termios.ONLRET):
        problems.append("OCRNL or ONLRET is on")
    if oflag & termios.TABDLY != termios.TAB0:
        problems.append("tabs are expanded on output")
    if problems:
        raise CaseFailure(
            "the new pty is not in the default mode this test expects: " + ", ".join(problems)
        )


def show(data, limit=200):
    data = bytes(data)
    if len(data) > limit:
        return repr(data[:limit]) + f"... ({len(data)} bytes)"
    return repr(data)


def proc_text(pid, name):
    """The text of /proc/PID/name, or None when it cannot be read."""
    try:
        with open(f"/proc/{pid}/{name}", encoding="ascii") as f:
            return f.read()
    except OSError:
        return None


def reading_standard_input(pid):
    """Whether process pid is blocked in a read of file descriptor 0."""
    number = READ_SYSCALLS.get(os.uname().machine)
    call = proc_text(pid, "syscall") if number is not None else None
    if call:
        # "running", or the call's number and its arguments in hexadecimal.
        fields = call.split()
        return len(fields) > 1 and fields[0] == str(number) and int(fields[1], 16) == 0
    channel = proc_text(pid, "wchan")
    if channel is None:
        raise CaseFailure(
            f"neither /proc/{pid}/syscall nor /proc/{pid}/wchan can be read: "
            "this machine does not show whether the tool waits for input"
        )
    return channel.strip() in READ_WAIT_CHANNELS


def reads_completed(pid):
    """How many read calls process pid has finished, or None where unknown."""
    counters = proc_text(pid, "io")
    for line in (counters or "").splitlines():
        key, _, value = line.partition(":")
        if key == "syscr":
            return int(value)
    return None


def become_the_tool(binary, workdir):
    """In a forked child: runs the tool in workdir; never returns."""
    try:
        os.chdir(workdir)
        os.execv(binary, [binary])
    except BaseException as error:  # noqa: BLE001 - report and leave
        try:
            os.write(2, f"cannot start {binary}: {error}\n".encode())
        finally:
            os._exit(127)


class TerminalSession:
    """One run of the tool on a fresh pty, in a fresh directory."""

    def __init__(self, binary, workdir):
        self.binary = binary
        self.workdir = workdir
        self.pid = None
        self.fd = None
        self.status = None  # wait status once reaped
        self.eof = False
        self.reads_before_answer = None  # reads finished when the last answer was typed
        self.received = bytearray()
        self.expected = bytearray()
        self.segments = []  # (offset in expected, label) for failure messages

    # -- process ----------------------------------------------------------

    def start(self):
        pid, fd = pty.fork()
        if pid == 0:
            become_the_tool(self.binary, self.workdir)
        self.pid, self.fd = pid, fd
        check_default_terminal(fd)

    def poll_exit(self):
        """True once the tool has ended (and reaps it)."""
        if self.status is not None:
            return True
        done, status = os.waitpid(self.pid, os.WNOHANG)
        if done == 0:
            return False
        self.status = status
        return True

    def reap(self, grace):
        """Waits up to grace seconds for the tool to end; True if it has."""
        deadline = time.monotonic() + grace
        while not self.poll_exit():
            if time.monotonic() >= deadline:
                return False
            time.sleep(0.02)
        return True

    def close(self):
        if self.pid is not None and self.status is None:
            if not self.poll_exit():
                try:
                    os.kill(self.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                _, self.status = os.waitpid(self.pid, 0)
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None

    # -- terminal I/O -----------------------------------------------------

    def pump(self, timeout):
        """Reads what is available within timeout; returns the bytes read."""
        if self.eof:
            return b""
        ready, _, _ = select.select([self.fd], [], [], max(0.0, timeout))
        if not ready:
            return b""
        try:
            data = os.read(self.fd, 65536)
        except OSError as error:
            if error.errno != errno.EIO:  # EIO: the slave side is closed
                raise
            data = b""
        if not data:
            self.eof = True
        self.received += data
        return data

    def expect(self, label, data):
        self.segments.append((len(self.expected), label))
        self.expected += data

    def expect_line(self, label, text):
        self.expect(label, self.line(text))

    @staticmethod
    def line(text):
        return screen_line(text)

    def segment_at(self, offset):
        label = "(end of the expected transcript)"
        for start, name in self.segments:
            if start <= offset:
                label = name
            else:
                break
        return label

    def mismatch_message(self):
        got, want = bytes(self.received), bytes(self.expected)
        offset = 0
        while offset < min(len(got), len(want)) and got[offset] == want[offset]:
            offset += 1
        lo = max(0, offset - 40)
        return (
            f"transcript differs at byte {offset}, in {self.segment_at(offset)}:\n"
            f"    expected: {show(want[lo:offset + 80])}\n"
            f"    received: {show(got[lo:offset + 80])}"
        )

    def check_prefix(self):
        n = min(len(self.received), len(self.expected))
        if self.received[:n] != self.expected[:n]:
            raise CaseFailure(self.mismatch_message())

    def wait_for_expected(self, what):
        """Waits until everything expected so far has arrived, byte for byte."""
        deadline = time.monotonic() + PROMPT_TIMEOUT
        stalled_since = None  # when the tool was first seen reading while text was missing
        while True:
            self.check_prefix()
            if len(self.received) >= len(self.expected):
                return
            if self.eof:
                self.reap(1.0)
                raise CaseFailure(
                    f"the tool ended before showing {what}; "
                    f"{self.exit_description()}; missing: "
                    f"{show(self.expected[len(self.received):])}"
                )
            now = time.monotonic()
            if now >= deadline:
                running = "still running" if not self.poll_exit() else self.exit_description()
                raise CaseFailure(
                    f"{what} did not appear within {PROMPT_TIMEOUT:.0f} s (the tool is "
                    f"{running}).\n    still missing: "
                    f"{show(self.expected[len(self.received):])}\n    last received: "
                    f"{show(self.received[-120:])}"
                )
            if not reading_standard_input(self.pid):
                stalled_since = None
            elif stalled_since is None:
                stalled_since = now
            elif now - stalled_since >= STALL_TIMEOUT:
                raise CaseFailure(
                    f"the tool waits for input but {what} has not arrived: its output was "
                    f"not flushed before the read.\n    still missing: "
                    f"{show(self.expected[len(self.received):])}\n    last received: "
                    f"{show(self.received[-120:])}"
                )
            self.pump(min(deadline - now, 0.05))

    def answer_taken(self):
        """Whether a read has finished since the last answer was typed."""
        if self.reads_before_answer is None:
            return True
        reads = reads_completed(self.pid)
        return reads is None or reads > self.reads_before_answer

    def wait_until_reading(self, what):
        """Waits until the tool, having taken the last answer, blocks reading
        its standard input with nothing more printed."""
        deadline = time.monotonic() + READ_TIMEOUT
        while True:
            # What the tool wrote before it blocked is already on its way, so
            # it is taken in after the look at the tool, not before.
            reading = self.answer_taken() and reading_standard_input(self.pid)
            while self.pump(0):
                pass
            if len(self.received) > len(self.expected):
                raise CaseFailure(
                    f"after {what} the tool should be waiting for input, but it printed "
                    f"{show(self.received[len(self.expected):])}"
                )
            if reading:
                return
            if self.eof or self.poll_exit():
                self.reap(1.0)
                raise CaseFailure(
                    f"after {what} the tool should be waiting for input, but it ended "
                    f"({self.exit_description()})"
                )
            if time.monotonic() >= deadline:
                raise CaseFailure(
                    f"after {what} the tool did not read its input within "
                    f"{READ_TIMEOUT:.0f} s"
                )
            time.sleep(POLL_INTERVAL)

    def type_line(self, answer):
        """Types answer and Enter; the terminal echoes it with a line end."""
        data = answer.encode("latin-1")
        self.reads_before_answer = reads_completed(self.pid)
        os.write(self.fd, data + b"\r")
        self.expect(f"the echo of {answer!r}", data + b"\r\n")

    def answer(self, prompt_label, answer):
        """Waits for the prompt, checks the tool waits, then types answer."""
        self.wait_for_expected(prompt_label)
        self.wait_until_reading(prompt_label)
        self.type_line(answer)

    def finish(self):
        """Waits for the end; checks the whole transcript and exit status 0."""
        deadline = time.monotonic() + EXIT_TIMEOUT
        while not self.eof:
            left = deadline - time.monotonic()
            if left <= 0:
                self.check_prefix()
                raise CaseFailure(
                    f"the tool did not end within {EXIT_TIMEOUT:.0f} s of the last answer; "
                    f"missing: {show(self.expected[len(self.received):])}, "
                    f"last received: {show(self.received[-120:])}"
                )
            self.pump(min(left, 0.5))
        if not self.reap(max(1.0, deadline - time.monotonic())):
            raise CaseFailure("the terminal closed but the tool did not end")
        if self.received != self.expected:
            raise CaseFailure(self.mismatch_message())
        if not os.WIFEXITED(self.status) or os.WEXITSTATUS(self.status) != 0:
            raise CaseFailure(f"the tool should end with exit status 0, but {self.exit_description()}")

    def exit_description(self):
        if self.status is None:
            return "it has not been reaped yet"
        if os.WIFEXITED(self.status):
            return f"it exited with status {os.WEXITSTATUS(self.status)}"
        if os.WIFSIGNALED(self.status):
            return f"it was killed by signal {os.WTERMSIG(self.status)}"
        return f"wait status {self.status}"

    # -- pieces shared by the cases -----------------------------------------

    def choose_from_menu(self, choice):
        for number, line in enumerate(MENU_LINES, 1):
            self.expect_line(f"menu line {number}", line)
        # The menu has no prompt: the tool just waits after its ninth line.
        self.wait_for_expected("the menu")
        self.wait_until_reading("the menu")
        self.type_line(choice)


def check_files(workdir, present, absent=()):
    missing = [name for name in present if not os.path.isfile(os.path.join(workdir, name))]
    if missing:
        raise CaseFailure("missing after the run: " + ", ".join(missing))
    unexpected = [name for name in absent if os.path.exists(os.path.join(workdir, name))]
    if unexpected:
        raise CaseFailure("written although this run should not open them: " + ", ".join(unexpected))


def write_events_files(workdir):
    # The administrator's own lines, copied into every generated item.
    with open(os.path.join(workdir, "events-armors.ini"), "wb") as f:
        f.write(b"EVENTS=e_armor_test\r\n")
    with open(os.path.join(workdir, "events-weapons.ini"), "wb") as f:
        f.write(b"EVENTS=e_weapon_test\r\n")


class PipeSession(TerminalSession):
    """One run of the tool with its standard input and output on pipes."""

    def __init__(self, binary, workdir):
        super().__init__(binary, workdir)
        self.answers = None  # the write end of the tool's standard input

    def start(self):
        input_read, input_write = os.pipe()
        output_read, output_write = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.dup2(input_read, 0)
            os.dup2(output_write, 1)
            for fd in (input_read, input_write, output_read, output_write):
                os.close(fd)
            become_the_tool(self.binary, self.workdir)
        os.close(input_read)
        os.close(output_write)
        self.pid, self.fd, self.answers = pid, output_read, input_write

    def close(self):
        if self.answers is not None:
            os.close(self.answers)
            self.answers = None
        super().close()

    @staticmethod
    def line(text):
        return text.encode("latin-1") + b"\n"

    def type_line(self, answer):
        """Sends answer and a line end; a pipe echoes nothing."""
        self.reads_before_answer = reads_completed(self.pid)
        os.write(self.answers, answer.encode("latin-1") + b"\n")


# ---------------------------------------------------------------------------
# The cases.  Each gets a started session in an empty directory of its own.


def case_metal_run(session, workdir):
    """Choice 1 with the typical answers, weapons included."""
    answers = ["Fire", "91.2", "81.2", "71.2", "80", "60", "40", "33", "120", "98.4", "1"]
    session.choose_from_menu("1")
    session.expect_line("the blacksmithy title line", SMITHING_TITLE)
    for step, (prompt, answer) in enumerate(zip(SMITHING_PROMPTS, answers), 1):
        label = f"prompt S{step} {prompt!r}"
        session.expect(label, prompt.encode("latin-1"))
        session.answer(label, answer)
    # The damage question comes only after the first progress line.
    session.expect_line("the progress line before the damage question", GENERATING_ARMOR)
    label = f"the damage prompt {SMITHING_DAMAGE_PROMPT!r}"
    session.expect(label, SMITHING_DAMAGE_PROMPT.encode("latin-1"))
    session.answer(label, "60")
    session.expect_line("the ore progress line", GENERATING_ORE)
    session.expect_line("the ingot progress line", GENERATING_INGOTS)
    session.expect_line("the skill-menu progress line", GENERATING_SKILLMENU)
    session.finish()
    check_files(workdir, METAL_FILES)


def case_wood_run(session, workdir):
    """Choice 2 with the typical answers."""
    answers = ["Lightning", "91.2", "81.2", "71.2", "1161", "120", "98.4", "65"]
    session.choose_from_menu("2")
    session.expect_line("the bowcraft title line", BOWCRAFT_TITLE)
    for step, (prompt, answer) in enumerate(zip(BOWCRAFT_PROMPTS, answers), 1):
        label = f"prompt B{step} {prompt!r}"
        session.expect(label, prompt.encode("latin-1"))
        session.answer(label, answer)
    session.expect_line("the bow progress line", GENERATING)
    session.expect_line("the skill-menu progress line", GENERATING_SKILLMENU)
    session.expect_line("the log progress line", GENERATING_LOGS)
    session.finish()
    check_files(workdir, WOOD_FILES, absent=METAL_ONLY_FILES)


def case_credits(session, workdir):
    """Choice 3: the credits wait through blank lines and end on a word."""
    session.choose_from_menu("3")
    for number in range(1, CREDITS_EMPTY_LINES + 1):
        session.expect_line(f"empty credits line {number}", "")
    for number, line in enumerate(CREDITS_LINES, 1):
        session.expect_line(f"credits line {number}", line)
    session.wait_for_expected("the credits")
    session.wait_until_reading("the credits")
    session.type_line("")
    session.wait_for_expected("the echo of an empty line")
    session.wait_until_reading("an empty line on the credits screen")
    session.type_line("  \t ")
    session.wait_for_expected("the echo of a line of spaces and a tab")
    session.wait_until_reading("a line of spaces and a tab on the credits screen")
    session.type_line("ok")
    session.finish()
    check_files(workdir, [], absent=METAL_FILES + ["events-armors.ini", "events-weapons.ini"])


def case_exit(session, workdir):
    """Choice 4 ends at once and prints nothing more."""
    session.choose_from_menu("4")
    session.finish()
    check_files(workdir, [], absent=METAL_FILES + ["events-armors.ini", "events-weapons.ini"])


CASES = [
    ("metal run (choice 1, Fire, weapons included)", case_metal_run, True),
    ("wood run (choice 2, Lightning)", case_wood_run, True),
    ("credits (choice 3)", case_credits, False),
    ("exit (choice 4)", case_exit, False),
]


def run_case(binary, session_kind, body, with_events):
    workdir = tempfile.mkdtemp(prefix="tinkery-terminal-")
    session = session_kind(binary, workdir)
    try:
        if with_events:
            write_events_files(workdir)
        session.start()
        body(session, workdir)
        return None
    except CaseFailure as failure:
        return str(failure)
    except Exception:  # noqa: BLE001 - a broken harness is a failed case too
        return "unexpected error in the test:\n" + traceback.format_exc()
    finally:
        session.close()
        shutil.rmtree(workdir, ignore_errors=True)


def main(argv):
    pipes = len(argv) == 3 and argv[1] == "--pipes"
    if len(argv) != 2 and not pipes:
        print(f"usage: {argv[0]} [--pipes] <path-to-tinkery>", file=sys.stderr)
        return 2
    binary = os.path.abspath(argv[-1])
    session_kind = PipeSession if pipes else TerminalSession
    where = "pipe" if pipes else "terminal"
    if not (os.path.isfile(binary) and os.access(binary, os.X_OK)):
        print(f"FAIL: {binary} is not an executable file", file=sys.stderr)
        return 1

    failed = []
    for name, body, with_events in CASES:
        started = time.monotonic()
        problem = run_case(binary, session_kind, body, with_events)
        took = time.monotonic() - started
        if problem is None:
            print(f"PASS: {name} ({took:.1f} s)", flush=True)
        else:
            failed.append(name)
            print(f"FAIL: {name} ({took:.1f} s)\n  {problem}", flush=True)
    if failed:
        print(f"{len(failed)} of {len(CASES)} {where} cases failed: " + "; ".join(failed))
        return 1
    print(f"all {len(CASES)} {where} cases passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
