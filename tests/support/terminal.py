"""Runs a command in a terminal of its own (a pseudo-terminal) and answers every password
prompt it shows, as a person at the keyboard would: curl and Python's getpass read a
password from the terminal, never from standard input.

    python3 terminal.py PASSWORD COMMAND [ARG...]

Every prompt whose text holds "password" (any case) is answered with PASSWORD and a line
end once it appears. What the terminal shows goes to standard output; the exit status is
the command's (128 + the signal when one ended it).
"""
import os
import pty
import sys


def main():
    answer = sys.argv[1].encode("utf-8") + b"\n"
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(sys.argv[2], sys.argv[2:])
    shown = b""
    answered = 0
    while True:
        try:
            data = os.read(fd, 65536)
        except OSError:  # the command has ended and closed the terminal
            break
        if not data:
            break
        shown += data
        while shown.lower().count(b"password") > answered:
            os.write(fd, answer)
            answered += 1
    _, status = os.waitpid(pid, 0)
    sys.stdout.buffer.write(shown)
    sys.exit(os.waitstatus_to_exitcode(status) if os.WIFEXITED(status) else
             128 + os.WTERMSIG(status))


if __name__ == "__main__":
    main()
