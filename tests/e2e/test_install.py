"""The installation: `cmake --install` into a staging root, the files it lays down, the
installed program started from its menu entry's command line, and the Debian package that
CPack makes (inspected with dpkg-deb, never installed here)."""

import configparser
import glob
import os
import shlex
import shutil
import subprocess
import tempfile
import unittest

from harness import Desktop, build_dir, program_version

PREFIX = "/usr"
DESKTOP_ENTRY = "share/applications/com.orvane.tovi.desktop"
METAINFO = "share/metainfo/com.orvane.tovi.metainfo.xml"
RECOGNIZERS = ("whisper-cli", "whisper-stream", "whisper-quantize")


def desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    return parser["Desktop Entry"]


def libdir_of(root):
    """The folder lib/tovi was installed under (lib, or a multiarch lib/<triplet>)."""
    found = glob.glob(os.path.join(root, "lib", "tovi")) + glob.glob(os.path.join(root, "lib", "*", "tovi"))
    return found[0] if found else None


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.build = os.path.realpath(build_dir())
        if not os.path.exists(os.path.join(cls.build, "cmake_install.cmake")):
            raise unittest.SkipTest(f"no configured build at {cls.build}")
        cls.stage = tempfile.mkdtemp(prefix="tovi-install-")
        env = dict(os.environ, DESTDIR=cls.stage)
        cls.installed = subprocess.run(["cmake", "--install", cls.build, "--prefix", PREFIX], env=env,
                                       capture_output=True, text=True)
        cls.root = cls.stage + PREFIX

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.stage, ignore_errors=True)

    def test_the_install_lays_down_the_program_its_resources_and_the_menu_files(self):
        self.assertEqual(self.installed.returncode, 0, self.installed.stderr)
        program_dir = libdir_of(self.root)
        self.assertIsNotNone(program_dir, self.installed.stdout)
        program = os.path.join(program_dir, "tovi")
        self.assertTrue(os.access(program, os.X_OK), program)
        for tool in RECOGNIZERS:
            path = os.path.join(program_dir, "resources", "whisper", "bin", "linux-x64", tool)
            self.assertTrue(os.access(path, os.X_OK), path)
            self.assertFalse(os.path.islink(path), f"{path} must be a copy, not a link into the build tree")

        command = os.path.join(self.root, "bin", "tovi")
        self.assertTrue(os.path.islink(command))
        self.assertFalse(os.path.isabs(os.readlink(command)), "bin/tovi must stay valid wherever the root is")
        self.assertEqual(os.path.realpath(command), os.path.realpath(program))

        for size in (16, 24, 32, 48, 64, 128, 256):
            icon = os.path.join(self.root, f"share/icons/hicolor/{size}x{size}/apps/com.orvane.tovi.png")
            with open(icon, "rb") as handle:
                header = handle.read(24)
            self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n", icon)
            self.assertEqual(int.from_bytes(header[16:20], "big"), size, icon)
        self.assertTrue(os.path.isfile(os.path.join(self.root, "share/icons/hicolor/scalable/apps/com.orvane.tovi.svg")))

        # Every installed file is named in the manifest (the link too).
        with open(os.path.join(self.build, "install_manifest.txt")) as handle:
            manifest = set(handle.read().split())
        for expected in (command, program, os.path.join(self.root, DESKTOP_ENTRY), os.path.join(self.root, METAINFO)):
            self.assertIn(PREFIX + expected[len(self.root):], manifest)

    def test_the_menu_entry_and_metainfo_validate(self):
        entry = desktop_entry(os.path.join(self.root, DESKTOP_ENTRY))
        self.assertEqual(entry["Icon"], "com.orvane.tovi")
        self.assertEqual(entry["StartupWMClass"], "tovi")
        with open(os.path.join(self.root, METAINFO)) as handle:
            self.assertIn(f'<release version="{program_version()}"', handle.read())
        validators = [
            ("desktop-file-validate", [os.path.join(self.root, DESKTOP_ENTRY)]),
            ("appstreamcli", ["validate", "--no-net", os.path.join(self.root, METAINFO)]),
        ]
        for tool, args in validators:
            if shutil.which(tool) is None:
                continue
            with self.subTest(tool=tool):
                done = subprocess.run([tool, *args], capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_the_menu_command_line_starts_the_installed_program(self):
        entry = desktop_entry(os.path.join(self.root, DESKTOP_ENTRY))
        argv = [word for word in shlex.split(entry["Exec"]) if not word.startswith("%")]
        # The menu runs the command through PATH: here the staging root's bin comes first.
        executable = shutil.which(argv[0], path=os.path.join(self.root, "bin"))
        self.assertIsNotNone(executable, entry["Exec"])
        with Desktop() as desktop:
            program = desktop.run_direct(binary=executable, args=argv[1:])
            log = desktop.wait_for_log("[startup]", timeout=30)
            self.assertIn(f"[startup] Tovi {program_version()} on linux", log)
            self.assertIsNone(program.poll(), "the installed program ended on its own")
            # It found the recognizers beside itself in lib/tovi, not in the build tree.
            self.assertNotIn(self.build, log)

    def test_the_debian_package_declares_its_files_and_dependencies(self):
        for tool in ("cpack", "dpkg-deb", "dpkg-shlibdeps"):
            if shutil.which(tool) is None:
                self.skipTest(f"{tool} is not installed")
        out = tempfile.mkdtemp(prefix="tovi-deb-")
        try:
            done = subprocess.run(["cpack", "-G", "DEB", "-B", out, "--config", os.path.join(self.build, "CPackConfig.cmake")],
                                  cwd=self.build, capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            packages = glob.glob(os.path.join(out, "tovi_*.deb"))
            self.assertEqual(len(packages), 1, done.stdout)
            info = subprocess.run(["dpkg-deb", "-I", packages[0]], capture_output=True, text=True, check=True).stdout
            fields = {}
            for line in info.splitlines():
                key, _, value = line.strip().partition(": ")
                fields.setdefault(key, value)
            self.assertEqual(fields.get("Package"), "tovi")
            self.assertEqual(fields.get("Version"), program_version())
            depends = fields.get("Depends", "")
            for needed in ("libgtk-3-0", "libwebkit2gtk-4.1-0", "libsqlite3-0", "libpulse0", "libc6",
                           "pulseaudio | pipewire-pulse"):
                self.assertIn(needed, depends)
            listing = subprocess.run(["dpkg-deb", "-c", packages[0]], capture_output=True, text=True, check=True).stdout
            self.assertRegex(listing, r"\./usr/bin/tovi -> \.\./lib/(\S+/)?tovi/tovi")
            for path in ("/tovi/tovi\n", "/tovi/resources/whisper/bin/linux-x64/whisper-cli\n",
                         "./usr/share/applications/com.orvane.tovi.desktop\n",
                         "./usr/share/metainfo/com.orvane.tovi.metainfo.xml\n",
                         "./usr/share/icons/hicolor/256x256/apps/com.orvane.tovi.png\n"):
                self.assertIn(path, listing)
            self.assertNotIn(self.build, listing)
        finally:
            shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
