#!/usr/bin/env python3
"""The Debian package as apt and a user meet it.

Builds the .deb with CPack from the build tree into a folder of its own, then checks with
dpkg-deb its control fields (Depends computed from the libraries the front in /usr/bin and the
full program in /usr/lib/project1 link), its
file list (exactly the files of the README's install table, all under /usr, root-owned,
Debian's modes, no maintainer scripts or conffiles that a removal could leave behind), the
documents Debian asks for (copyright with the sample model's licence, the changelog of this
version, a manual page with an entry for every option and every mouse and key input that
--help lists), and runs lintian: an error, or a warning that is not kept in
KEPT_LINTIAN_WARNINGS (each listed in the README with its reason), fails.
"""

import argparse
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

# Files Debian asks of every package like this one, whatever the README's table says.
# The program is a front in bin/ and the full program it hands most command lines to, in the
# package's private folder.
PROGRAMS = ["./usr/bin/Project1", "./usr/lib/project1/project1-full"]
REQUIRED_FILES = {
    *PROGRAMS,
    "./usr/share/man/man1/Project1.1.gz",
    "./usr/share/doc/project1/copyright",
    "./usr/share/doc/project1/changelog.gz",
    "./usr/share/metainfo/example.c_seed_c4438532.project1.metainfo.xml",
}
EXECUTABLES = set(PROGRAMS)

# Lintian warnings the package keeps; the README lists each with its reason.
KEPT_LINTIAN_WARNINGS = []

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(command, **options):
    return subprocess.run(command, check=True, capture_output=True, text=True, **options).stdout


def build_package(cpack, config, folder):
    run([cpack, "-G", "DEB", "--config", config, "-B", folder])
    debs = [name for name in os.listdir(folder) if name.endswith(".deb")]
    if len(debs) != 1:
        sys.exit(f"CPack made {debs} in {folder}, not one package")
    return os.path.join(folder, debs[0])


def control_fields(deb):
    fields = {}
    name = None
    for line in run(["dpkg-deb", "-f", deb]).splitlines():
        if line.startswith((" ", "\t")) and name:
            fields[name] += "\n" + line
        else:
            name, _, value = line.partition(":")
            fields[name] = value.strip()
    return fields


def depends_packages(depends):
    """Package name -> its version constraint, for a Depends field without alternatives."""
    packages = {}
    for entry in depends.split(","):
        match = re.fullmatch(r"\s*([a-z0-9][a-z0-9+.-]*)\s*(\(([^)]*)\))?\s*", entry)
        check(match is not None, f"Depends entry {entry!r} is not 'name (>= version)'")
        if match:
            packages[match.group(1)] = match.group(3) or ""
    return packages


def packages_of_linked_libraries(binary):
    """The Debian packages of the shared libraries the binary names (DT_NEEDED)."""
    needed = re.findall(r"^\s*NEEDED\s+(\S+)", run(["objdump", "-p", binary]), re.M)
    cache = {}
    for line in run(["/sbin/ldconfig", "-p"]).splitlines():
        match = re.match(r"\s*(\S+) \(([^)]*)\) => (\S+)", line)
        if match and "x86-64" in match.group(2):
            cache.setdefault(match.group(1), match.group(3))
    packages = set()
    for soname in needed:
        path = cache.get(soname)
        check(path is not None, f"{soname}, linked by the program, is not in the linker cache")
        owner = path and package_owning(path)
        check(owner, f"no package owns {path}, linked by the program")
        if owner:
            packages.add(owner)
    return packages


def package_owning(path):
    # With merged /usr a library is found as /lib/... or /usr/lib/..., while dpkg knows the
    # name its package ships, so each spelling is asked for.
    real = os.path.realpath(path)
    for candidate in dict.fromkeys([path, real, real.removeprefix("/usr"), "/usr" + path]):
        found = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
        if found.returncode == 0:
            return found.stdout.split(":")[0]
    return None


def check_control(deb, version):
    fields = control_fields(deb)
    architecture = run(["dpkg", "--print-architecture"]).strip()
    expected = {"Package": "project1", "Version": version, "Architecture": architecture,
                "Section": "graphics", "Priority": "optional"}
    for name, value in expected.items():
        check(fields.get(name) == value, f"control {name}: {fields.get(name)!r}, not {value!r}")
    check(re.fullmatch(r"[^<>]+ <[^@<>\s]+@[^@<>\s]+>", fields.get("Maintainer", "")),
          f"control Maintainer {fields.get('Maintainer')!r} is not 'Name <address>'")
    check("\n" in fields.get("Description", ""), "control Description has no long description")
    check(os.path.basename(deb) == f"project1_{version}_{architecture}.deb",
          f"package file {os.path.basename(deb)}")

    depends = depends_packages(fields.get("Depends", ""))
    unpacked = os.path.join(os.path.dirname(deb), "unpacked")
    run(["dpkg-deb", "-x", deb, unpacked])
    for program in PROGRAMS:
        for package in sorted(packages_of_linked_libraries(f"{unpacked}/{program}")):
            check(package in depends, f"Depends lacks {package}, whose library {program} links")

    control_archive = subprocess.run(["dpkg-deb", "--ctrl-tarfile", deb], check=True,
                                     capture_output=True).stdout
    names = subprocess.run(["tar", "-t"], input=control_archive, check=True,
                           capture_output=True).stdout
    control_names = {n.strip("./") for n in names.decode().split() if n.strip("./")}
    check(control_names <= {"control", "md5sums"},
          f"control archive holds {sorted(control_names)}: maintainer scripts or conffiles")
    return unpacked


def install_table(source):
    """The files of the README's install table, as dpkg-deb lists them under /usr."""
    with open(os.path.join(source, "README.md"), encoding="utf-8") as readme:
        text = readme.read()
    table = re.search(r"This puts under the prefix:\n\n((?:\|.*\n)+)", text)
    if table is None:
        sys.exit("README.md has no install table after 'This puts under the prefix:'")
    files = set(re.findall(r"^\| `([^`]+)` \|", table.group(1), re.M))
    return {"./usr/" + name for name in files}


def check_file_list(deb, source):
    expected = install_table(source)
    check(REQUIRED_FILES <= expected,
          f"the README's install table lacks {sorted(REQUIRED_FILES - expected)}")
    files = set()
    for line in run(["dpkg-deb", "-c", deb]).splitlines():
        mode, owner, _size, _date, _time, path = line.split(maxsplit=5)
        check(path.startswith("./usr/"), f"{path} is not under /usr")
        check(owner == "root/root", f"{path} belongs to {owner}")
        if mode.startswith("d"):
            check(mode == "drwxr-xr-x", f"folder {path} has mode {mode}")
        else:
            files.add(path)
            wanted = "-rwxr-xr-x" if path in EXECUTABLES else "-rw-r--r--"
            check(mode == wanted, f"{path} has mode {mode}, not {wanted}")
    check(files == expected, f"the package lacks {sorted(expected - files)} of the README's "
          f"install table and has {sorted(files - expected)} beyond it")


def check_documents(unpacked, version, source):
    environment = dict(os.environ, QT_QPA_PLATFORM="nonexistent", LC_ALL="C")
    environment.pop("DISPLAY", None)
    program = f"{unpacked}/usr/bin/Project1"
    # The front hands --version to the full program: this finds it where the package puts it.
    check(run([program, "--version"], env=environment).strip() == f"Project1 {version}",
          "the packaged program does not print its version")
    info = subprocess.run([program, "--info", f"{unpacked}/usr/share/project1/sample.obj"],
                          env=environment, capture_output=True, text=True)
    check(info.returncode == 0 and info.stdout.startswith("vertices: "),
          f"the packaged front does not run --info: {info.stderr.strip()}")

    with open(os.path.join(source, "data", "README.md"), encoding="utf-8") as readme:
        sample_licence = re.search(r'its README:\s*"([^"]+)"', readme.read())
    with open(f"{unpacked}/usr/share/doc/project1/copyright", encoding="utf-8") as copyright_file:
        copyright_text = copyright_file.read()
    check(sample_licence and sample_licence.group(1) in " ".join(copyright_text.split()),
          "copyright lacks the sample model's licence as data/README.md gives it")
    check(re.search(r"^Files: data/sample\.obj$", copyright_text, re.M),
          "copyright has no paragraph for the sample model")

    with gzip.open(f"{unpacked}/usr/share/doc/project1/changelog.gz", "rt") as changelog:
        first = changelog.readline()
    check(re.match(rf"project1 \({re.escape(version)}\) ", first),
          f"changelog's first entry {first.strip()!r} is not version {version}")

    with gzip.open(f"{unpacked}/usr/share/man/man1/Project1.1.gz", "rt") as page:
        manual = page.read().replace("\\-", "-")
    check(manual.startswith(".TH PROJECT1 1 "), "the manual page has no .TH PROJECT1 1 header")
    help_text = run([program, "--help"], env=environment)
    option = r"--[a-z][a-z-]*"
    documented = set(re.findall(option, entry_heads(manual, "OPTIONS")))
    for name in sorted(set(re.findall(option, help_text)) - documented):
        check(False, f"the manual page's OPTIONS have no entry for {name}")
    # The viewer's own list of its mouse and keys, one "input  action" line each.
    bindings = re.search(r"^Mouse and keys in the viewer:\n((?:  .*\n)+)", help_text, re.M)
    check(bindings, "--help lists no mouse and keys")
    inputs = [re.split(r"\s{2,}", line.strip())[0] for line in bindings.group(1).splitlines()] \
        if bindings else []
    heads = entry_heads(manual, '"MOUSE AND KEYS"')
    for name in inputs:
        check(name in heads, f"the manual page's MOUSE AND KEYS have no entry for {name!r}")


METAINFO = "./usr/share/metainfo/example.c_seed_c4438532.project1.metainfo.xml"


def check_metainfo(unpacked, version, source):
    """The software centres' entry: valid for appstreamcli at its strictest (without the
    network), its release the changelog's newest with that entry's date, its desktop entry
    the packaged one, and its screenshot what --render draws of the sample now."""
    metainfo = f"{unpacked}/{METAINFO}"
    if shutil.which("appstreamcli") is None:
        check(False, "appstreamcli is missing: run scripts/setup.sh")
        return
    result = subprocess.run(["appstreamcli", "validate", "--pedantic", "--no-net", metainfo],
                            capture_output=True, text=True)
    check(result.returncode == 0, "appstreamcli validate --pedantic:\n" + result.stdout)
    with open(metainfo, encoding="utf-8") as text:
        xml = text.read()
    with open(os.path.join(source, "packaging", "changelog"), encoding="utf-8") as text:
        changelog = text.read()
    date = re.search(r"^ -- .*>  \w{3}, (\d{1,2}) (\w{3}) (\d{4}) ", changelog, re.M)
    months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
    release = re.search(r'<release version="([^"]+)" date="([^"]+)"', xml)
    expected = (version, f"{date.group(3)}-{months.index(date.group(2)) + 1:02}-"
                         f"{int(date.group(1)):02}") if date else None
    check(release and release.groups() == expected,
          f"the metainfo's release {release and release.groups()} is not the changelog's "
          f"{expected}")
    launchable = re.search(r'<launchable type="desktop-id">([^<]+)</launchable>', xml)
    check(launchable and os.path.exists(f"{unpacked}/usr/share/applications/{launchable.group(1)}"),
          "the metainfo names no packaged desktop entry")
    environment = dict(os.environ, QT_QPA_PLATFORM="nonexistent", LC_ALL="C")
    environment.pop("DISPLAY", None)
    fresh = os.path.join(os.path.dirname(unpacked), "screenshot.png")
    subprocess.run([f"{unpacked}/usr/bin/Project1", "--render", fresh,
                    f"{unpacked}/usr/share/project1/sample.obj"], env=environment, check=True)
    with open(fresh, "rb") as made, \
            open(os.path.join(source, "data", "screenshot-sample.png"), "rb") as stored:
        check(made.read() == stored.read(),
              "data/screenshot-sample.png is not what --render draws of the sample now")


def entry_heads(manual, section_name):
    """The heads of the entries (the line after .TP or .TQ) of a section, without their
    font macros, one a line."""
    section = re.search(rf"^\.SH {re.escape(section_name)}\n(.*?)^\.SH ", manual, re.M | re.S)
    lines = section.group(1).splitlines() if section else []
    heads = [lines[i + 1] for i, line in enumerate(lines[:-1]) if line in (".TP", ".TQ")]
    return "\n".join(re.sub(r"^\.[BIR]+ ", "", head) for head in heads)


def check_lintian(deb):
    command = ["lintian", "--fail-on", "error,warning"]
    if KEPT_LINTIAN_WARNINGS:
        command += ["--suppress-tags", ",".join(KEPT_LINTIAN_WARNINGS)]
    result = subprocess.run(command + [deb], capture_output=True, text=True)
    check(result.returncode == 0, "lintian:\n" + result.stdout + result.stderr)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--config", required=True, help="the build's CPackConfig.cmake")
    parser.add_argument("--source", required=True)
    parser.add_argument("--version", required=True)
    arguments = parser.parse_args()
    for tool in ("dpkg-deb", "dpkg-shlibdeps", "lintian", "objdump"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is missing: run scripts/setup.sh")

    folder = tempfile.mkdtemp(prefix="package-test-")
    try:
        deb = build_package(arguments.cpack, arguments.config, folder)
        unpacked = check_control(deb, arguments.version)
        check_file_list(deb, arguments.source)
        check_documents(unpacked, arguments.version, arguments.source)
        check_metainfo(unpacked, arguments.version, arguments.source)
        check_lintian(deb)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
