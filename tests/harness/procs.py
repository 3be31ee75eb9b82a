"""Process helpers that work by process id only."""

import os
import re
import signal

from harness.waiting import poll


def _children_map():
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as handle:
                stat = handle.read()
        except OSError:
            continue
        # The command name may hold blanks and parentheses: the parent id follows the last ")".
        fields = stat[stat.rfind(")") + 2:].split()
        children.setdefault(int(fields[1]), []).append(int(entry))
    return children


def descendants(pid):
    """The process ids below `pid`, parents before children."""
    children = _children_map()
    found, queue = [], [pid]
    while queue:
        for child in children.get(queue.pop(0), []):
            found.append(child)
            queue.append(child)
    return found


def command_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as handle:
            return handle.read().strip()
    except OSError:
        return None


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as handle:
            state = handle.read().rsplit(")", 1)[1].split()[0]
        return state != "Z"
    except OSError:
        return False


def find_child(parent, name, timeout=10):
    """The id of a descendant of `parent` whose command name is `name` (cut to 15 characters
    as the kernel keeps it), or None."""
    def found():
        return next((pid for pid in descendants(parent) if command_name(pid) == name[:15]), None)

    return poll(found, timeout, interval=0.05)


def stop_tree(pid, sig=signal.SIGTERM, grace=3.0):
    """Stops `pid` and everything it started: `sig` first, SIGKILL after `grace` seconds."""
    targets = [pid] + descendants(pid)
    for target in targets:
        try:
            os.kill(target, sig)
        except ProcessLookupError:
            pass
    poll(lambda: not any(alive(t) for t in targets), grace, interval=0.05)
    for target in targets:
        if alive(target):
            try:
                os.kill(target, signal.SIGKILL)
            except ProcessLookupError:
                pass


def _cpu_ticks(stat):
    fields = stat.rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def thread_cpu_seconds(pid):
    """CPU seconds spent so far by every thread of `pid` and of the processes below it, keyed
    by (process id, process name, thread name with its trailing number cut), as /proc/PID/task
    counts them: figures that a busy machine disturbs less than wall-clock times."""
    ticks = {}
    for target in [pid] + descendants(pid):
        try:
            process_name = command_name(target)
            for tid in os.listdir(f"/proc/{target}/task"):
                with open(f"/proc/{target}/task/{tid}/stat") as handle:
                    stat = handle.read()
                thread = re.sub(r"[-#]?\d+$", "", stat[stat.index("(") + 1:stat.rindex(")")])
                key = (target, process_name, thread)
                ticks[key] = ticks.get(key, 0) + _cpu_ticks(stat)
        except (OSError, ValueError):
            pass  # ended meanwhile
    return {key: value / os.sysconf("SC_CLK_TCK") for key, value in ticks.items()}


def cpu_seconds(pid):
    """CPU seconds spent so far by `pid` and every process below it (threads that have ended
    included)."""
    ticks = 0
    for target in [pid] + descendants(pid):
        try:
            with open(f"/proc/{target}/stat") as handle:
                ticks += _cpu_ticks(handle.read())
        except OSError:
            pass  # ended meanwhile
    return ticks / os.sysconf("SC_CLK_TCK")
