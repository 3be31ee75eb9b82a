"""A comma-decimal locale for tests that the machine need not have installed: it is compiled
from the source definitions (Debian package `locales`) into a folder of the test's own."""

import os
import subprocess

from harness.desktop import HarnessError

COMMA_DECIMAL_LOCALE = "de_DE.UTF-8"


def comma_decimal_locale(folder):
    """Compiles de_DE.UTF-8 into `folder` and returns the environment that makes a program
    use it (LOCPATH, LANG, LC_ALL): numbers there read "3,00"."""
    os.makedirs(folder, exist_ok=True)
    target = os.path.join(folder, COMMA_DECIMAL_LOCALE)
    # localedef may warn (and answer 1) about the source definitions and still write them.
    done = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", target], capture_output=True, text=True)
    if not os.path.exists(os.path.join(target, "LC_NUMERIC")):
        raise HarnessError(f"localedef could not make {COMMA_DECIMAL_LOCALE}: {done.stderr.strip()}")
    return {"LOCPATH": folder, "LANG": COMMA_DECIMAL_LOCALE, "LC_ALL": COMMA_DECIMAL_LOCALE}


def uses_locale_from(pid, folder):
    """Whether process `pid` has loaded the numeric rules of a locale compiled into `folder`
    (the C library maps the file when the program sets its locale from the environment)."""
    with open(f"/proc/{pid}/maps") as maps:
        return any(line.rstrip().endswith("/LC_NUMERIC") and folder in line for line in maps)
