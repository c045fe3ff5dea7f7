#!/usr/bin/env python3
"""Checks of what the packaging ships.

  packages_test.py desktop DESKTOP_FILE METAINFO_FILE SCREENSHOTS_DIR
  packages_test.py unit UNIT_FILE
  packages_test.py debs CPACK_CONFIG VERSION_NAME VERSION_CODE

Exit code 0 passed, 1 failed, 77 skipped (a tool is missing here).
"""
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import urllib.request
import xml.etree.ElementTree as ElementTree

SKIP = 77
# The most exposure systemd-analyze may give the service's unit (0 is
# locked down completely, 10 not at all).
MAX_EXPOSURE = 2.0
PACKAGES = {
    "zelmora": "usr/bin/zelmora",
    "zelmora-family-service": "usr/bin/zelmora-family-service",
    "zelmora-publish": "usr/bin/zelmora-publish",
}


class Failure(Exception):
    pass


def need(*tools):
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if missing:
        print("SKIPPED: not on this machine: " + ", ".join(missing) + " (scripts/setup installs them)")
        sys.exit(SKIP)


def run(command, **kwargs):
    done = subprocess.run(command, capture_output=True, text=True, **kwargs)
    return done.returncode, done.stdout + done.stderr


def png_size(path):
    with open(path, "rb") as picture:
        header = picture.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n" or header[12:16] != b"IHDR":
        raise Failure(path + " is not a PNG")
    return struct.unpack(">II", header[16:24])


def check_screenshots(metainfo, screenshots):
    # The metainfo names the README's pictures, as the website serves them:
    # each must be there, in the size the metainfo states.
    images = ElementTree.parse(metainfo).getroot().iter("image")
    for image in images:
        name = image.text.strip().rsplit("/", 1)[-1]
        path = os.path.join(screenshots, name)
        if not os.path.isfile(path):
            raise Failure("the metainfo shows %s, which docs/screenshots lacks" % name)
        stated = (int(image.get("width")), int(image.get("height")))
        if png_size(path) != stated:
            raise Failure("%s is %dx%d, the metainfo says %dx%d" % ((name,) + png_size(path) + stated))
        print("screenshot %s: %dx%d" % ((name,) + stated))


def check_desktop(desktop, metainfo, screenshots):
    need("desktop-file-validate", "appstreamcli")
    code, output = run(["desktop-file-validate", desktop])
    print("desktop-file-validate:", output.strip() or "clean")
    if code != 0 or output.strip():
        raise Failure("the desktop entry is not clean")
    # Offline: the screenshots' addresses are not fetched.
    code, output = run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo])
    print("appstreamcli validate:", output.strip())
    if code != 0:
        raise Failure("appstreamcli does not accept the metainfo")
    text = open(metainfo, encoding="utf-8").read()
    for part in ("<content_rating type=\"oars-", "<screenshot", "<release ", "<launchable type=\"desktop-id\">"):
        if part not in text:
            raise Failure("the metainfo has no " + part)
    check_screenshots(metainfo, screenshots)


def check_unit(unit):
    need("systemd-analyze")
    code, output = run(["systemd-analyze", "security", "--offline=yes", "--no-pager", unit])
    found = re.search(r"Overall exposure level for \S+: ([0-9.]+)", output)
    if not found:
        if "--offline" in output or "unrecognized option" in output:
            print("SKIPPED: this systemd-analyze has no --offline")
            sys.exit(SKIP)
        print(output)
        raise Failure("systemd-analyze gave no exposure level")
    exposure = float(found.group(1))
    print("systemd-analyze security exposure: %.1f (at most %.1f)" % (exposure, MAX_EXPOSURE))
    if exposure > MAX_EXPOSURE:
        print(output)
        raise Failure("the unit is exposed more than allowed")
    text = open(unit, encoding="utf-8").read()
    for line in ("Type=notify", "DynamicUser=yes", "StateDirectory=zelmora-family-service",
                 "EnvironmentFile=-/etc/default/zelmora-family-service"):
        if line not in text.splitlines():
            raise Failure("the unit lacks " + line)


def build_debs(config, out):
    code, output = run(["cpack", "--config", config, "-B", out])
    if code != 0:
        print(output)
        raise Failure("cpack failed")
    debs = {}
    for name in os.listdir(out):
        if name.endswith(".deb"):
            package = name.split("_")[0]
            debs[package] = os.path.join(out, name)
    if sorted(debs) != sorted(PACKAGES):
        raise Failure("cpack made %s, expected %s" % (sorted(debs), sorted(PACKAGES)))
    for package, path in sorted(debs.items()):
        print("%s: %d KiB" % (os.path.basename(path), (os.path.getsize(path) + 1023) // 1024))
    return debs


def check_lintian(debs):
    if shutil.which("lintian") is None:
        print("lintian is not on this machine: its check is left out")
        return
    code, output = run(["lintian", "--fail-on", "error", "--tag-display-limit", "0"] + sorted(debs.values()))
    output = "\n".join(line for line in output.splitlines() if "running with root privileges" not in line)
    print("lintian:\n" + (output.strip() or "(nothing to report)"))
    if code != 0 or re.search(r"^E: ", output, re.M):
        raise Failure("lintian reports errors")


def check_contents(root):
    expected = [
        "usr/share/man/man1/zelmora.1.gz",
        "usr/share/man/man1/zelmora-family-service.1.gz",
        "usr/share/man/man1/zelmora-publish.1.gz",
        "usr/share/applications/org.zelmora.family.desktop",
        "usr/share/metainfo/org.zelmora.family.metainfo.xml",
        "usr/share/icons/hicolor/256x256/apps/org.zelmora.family.png",
        "usr/share/icons/hicolor/48x48/apps/org.zelmora.family.png",
        "usr/lib/systemd/system/zelmora-family-service.service",
        "etc/default/zelmora-family-service",
    ]
    expected += ["usr/share/doc/%s/%s" % (package, document)
                 for package in PACKAGES for document in ("copyright", "changelog.Debian.gz")]
    missing = [path for path in expected if not os.path.isfile(os.path.join(root, path))]
    if missing:
        raise Failure("not in the packages: " + ", ".join(missing))


def check_versions(root, version_name, version_code):
    # No display and no library path: the programs answer before Qt starts
    # and link only the system's libraries.
    env = {key: value for key, value in os.environ.items()
           if key not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LD_LIBRARY_PATH")}
    for package, program in PACKAGES.items():
        code, output = run([os.path.join(root, program), "--version"], env=env, timeout=30)
        want = "%s %s (version code %s)" % (package, version_name, version_code)
        print("%s --version: %s" % (package, output.strip()))
        if code != 0 or output.strip() != want:
            raise Failure("%s --version answered %r (exit %d), expected %r" % (package, output, code, want))
        code, output = run([os.path.join(root, program), "--help"], env=env, timeout=30)
        if code != 0 or "--version" not in output:
            raise Failure("%s --help does not list its options" % package)


def check_client(root, work):
    # The installed client draws its UI kit (compiled-in fonts and styles)
    # without a display; the island needs one and is left to the other tests.
    gallery = os.path.join(work, "gallery")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    code, output = run([os.path.join(root, PACKAGES["zelmora"]), "--gallery", gallery], env=env, timeout=120)
    pictures = [name for name in os.listdir(gallery) if name.endswith(".png")] if os.path.isdir(gallery) else []
    print("installed client --gallery: %d pictures" % len(pictures))
    if code != 0 or not pictures:
        print(output)
        raise Failure("the installed client did not draw its gallery (exit %d)" % code)


def check_service(root, work):
    program = os.path.join(root, PACKAGES["zelmora-family-service"])
    database = os.path.join(work, "family.db")
    service = subprocess.Popen(
        [program, "--listen", "127.0.0.1:0", "--database", "sqlite:" + database, "--threads", "2", "--quiet"],
        stderr=subprocess.PIPE, text=True)
    try:
        url = None
        for line in service.stderr:
            found = re.search(r"listening on (http://127\.0\.0\.1:\d+)", line)
            if found:
                url = found.group(1)
                break
        if not url:
            raise Failure("the installed service did not start (exit %s)" % service.poll())
        with urllib.request.urlopen(url + "/healthz", timeout=20) as answer:
            body = json.loads(answer.read().decode("utf-8"))
            print("installed service at %s: /healthz %d %s" % (url, answer.status, body))
            if answer.status != 200 or body.get("status") != "ok":
                raise Failure("/healthz answered %d %s" % (answer.status, body))
        backup = os.path.join(work, "family.backup")
        code, output = run([program, "backup", "--database", "sqlite:" + database, "--to", backup], timeout=60)
        print(output.strip())
        if code != 0:
            raise Failure("the installed service's backup failed")
    finally:
        service.send_signal(signal.SIGTERM)
        try:
            code = service.wait(timeout=30)
        except subprocess.TimeoutExpired:
            service.kill()
            raise Failure("the installed service did not stop on SIGTERM")
    if code != 0:
        raise Failure("the installed service stopped with exit code %d" % code)


def check_debs(config, version_name, version_code):
    need("dpkg-deb", "dpkg-shlibdeps", "cpack")
    with tempfile.TemporaryDirectory(prefix="zelmora-debs-") as work:
        debs = build_debs(config, os.path.join(work, "out"))
        check_lintian(debs)
        root = os.path.join(work, "root")
        for path in debs.values():
            code, output = run(["dpkg-deb", "-x", path, root])
            if code != 0:
                raise Failure("dpkg-deb -x %s: %s" % (path, output))
        check_contents(root)
        check_versions(root, version_name, version_code)
        check_client(root, work)
        check_service(root, work)


def main(argv):
    try:
        if len(argv) == 5 and argv[1] == "desktop":
            check_desktop(argv[2], argv[3], argv[4])
        elif len(argv) == 3 and argv[1] == "unit":
            check_unit(argv[2])
        elif len(argv) == 5 and argv[1] == "debs":
            check_debs(argv[2], argv[3], argv[4])
        else:
            print(__doc__)
            return 2
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
