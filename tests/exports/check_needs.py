#!/usr/bin/env python3
"""What a plug-in asks of the machine and the host, checked from its file alone.

  check_needs.py host HOST_LIBRARY HOST_API_HEADER
      The host library exports the host interface and nothing else: every exported name is a
      member, vtable or type information of a class the header declares HOSTAPI, or a
      function it declares HOSTAPI; none belongs to the stand-in host (hostsim::).

  check_needs.py plugin PLUGIN HOST_LIBRARY [--static-runtime] [--glibc-max X.Y]
      Every library the plug-in needs is the host library or one of the system's run-times
      listed below, and every name it leaves undefined is defined by one of them: by the host
      library only for names of the host interface. With --static-runtime the C++ run-time is
      inside the plug-in (no libstdc++ or libgcc, no GLIBCXX_, CXXABI_ or GCC_ version
      needed); with --glibc-max no glibc version newer than X.Y is needed. Versions are read
      from the file's version needs, as the loader reads them: a version that only weak
      references ask for is needed all the same.

ELF files are read with nm and readelf, PE files with objdump (the tools named by the
environment variables NM, READELF and OBJDUMP, else the plain names).
"""
import os
import re
import subprocess
import sys

# The system's run-times a plug-in may need, by library.
ELF_C_RUNTIME = {"libc.so.6", "libm.so.6", "libdl.so.2", "libpthread.so.0", "librt.so.1",
                 "ld-linux-x86-64.so.2", "ld-linux.so.2"}
ELF_CXX_RUNTIME = {"libstdc++.so.6", "libgcc_s.so.1"}
ELF_SANITIZER_RUNTIME = re.compile(r"^lib(asan|ubsan)\.so\.\d+$")
# Windows: the kernel and the C run-time (the old msvcrt or the universal one).
PE_SYSTEM = re.compile(r"^(kernel32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\.dll$", re.I)


def run(*words):
    done = subprocess.run(words, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit(f"{words[0]} could not read {words[-1]}: {done.stderr.strip()}")
    return done.stdout


def tool(name):
    return os.environ.get(name.upper(), name)


def demangled(names):
    if not names:
        return {}
    done = subprocess.run(["c++filt"], input="\n".join(names) + "\n", stdout=subprocess.PIPE,
                          text=True, check=True)
    return dict(zip(names, done.stdout.splitlines()))


def is_pe(path):
    with open(path, "rb") as file:
        return file.read(2) == b"MZ"


def elf_exports(path):
    """Defined dynamic names, each with and without its version."""
    names = set()
    for line in run(tool("nm"), "-D", "--defined-only", path).splitlines():
        parts = line.split()
        if len(parts) >= 3:
            name = parts[2].replace("@@", "@")
            names.add(name)
            names.add(name.split("@")[0])
    return names


def pe_exports(path):
    listing = run(tool("objdump"), "-p", path)
    table = re.search(r"\[Ordinal/Name Pointer\] Table\n((?:\s*\[ *\d+\] \S+\n)*)", listing)
    return set(re.findall(r"\] (\S+)", table.group(1))) if table else set()


def grouped(listing, head, item, blank_ends=False):
    """{group: [items]} of a tool's listing: a line matching `head` opens a group, and lines
    matching `item` belong to the open one (until a blank line, with `blank_ends`)."""
    groups, current = {}, None
    for line in listing.splitlines():
        opened = re.match(head, line)
        if opened:
            current = groups.setdefault(opened.group(1), [])
            continue
        entry = re.match(item, line)
        if current is not None and entry:
            current.append(entry.group(1))
        elif blank_ends and not line.strip():
            current = None
    return groups


def pe_imports(path):
    """{DLL name: [imported names]}"""
    return grouped(run(tool("objdump"), "-p", path), r"\s*DLL Name: (\S+)",
                   r"\s+[0-9a-f]+\s+\d+\s+(\S+)$", blank_ends=True)


def interface_names(header):
    text = open(header, encoding="utf-8").read()
    classes = re.findall(r"class HOSTAPI (\w+)", text)
    functions = {re.sub(r"\s+", "", f) for f in re.findall(r"HOSTAPI [\w:&*]+ (\w+[^(]*)\(", text)}
    # the C functions it names for a host process to export
    functions |= set(re.findall(r"a C function named\s+`(\w+)`", text))
    return classes, functions


def check_host(library, header):
    classes, functions = interface_names(header)
    exports = pe_exports(library) if is_pe(library) else elf_exports(library)
    exports = {name for name in exports if "@" not in name}
    names = demangled(sorted(exports))
    outside = []
    for mangled, name in names.items():
        owner = re.sub(r"^(vtable|typeinfo|typeinfo name) for ", "", name)
        member = owner.split("(")[0]
        ok = "hostsim::" not in name and (
            any(member == c or member.startswith(c + "::") for c in classes) or
            member in functions)
        if not ok:
            outside.append(name)
    print(f"{library}: {len(names)} exported names")
    if outside:
        print(f"{len(outside)} of them are not part of the host interface:")
        for name in sorted(outside):
            print(f"  {name}")
        return 1
    print("every one is part of the host interface")
    return 0


def elf_library_path(name, word_size):
    """Where the system loader finds a run-time library of this word size."""
    wanted = "x86-64" if word_size == 64 else None
    for line in run("ldconfig", "-p").splitlines():
        found = re.match(r"\s*(\S+) \(([^)]*)\) => (\S+)", line)
        if not found or found.group(1) != name:
            continue
        tags = found.group(2).split(",")
        if (wanted in tags) if wanted else (tags in (["libc6"], ["ELF"])):
            return found.group(3)
    return None


def elf_version_needs(path):
    """{library: [versions]} as the version-needs section lists them, weak ones included."""
    return grouped(run(tool("readelf"), "-V", "-W", path),
                   r"\s*0x[0-9a-f]+: Version: \d+\s+File: (\S+)\s+Cnt:",
                   r"\s*0x[0-9a-f]+:\s+Name: (\S+)\s+Flags:")


def glibc_version(text):
    return tuple(int(part) for part in text.split("."))


def check_elf_plugin(plugin, host, static_runtime, glibc_max):
    dynamic = run(tool("readelf"), "-d", plugin)
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
    word_size = 64 if "ELF64" in run(tool("readelf"), "-h", plugin) else 32
    host_name = os.path.basename(host)
    problems = []
    providers = {}
    for name in needed:
        if name == host_name:
            providers[name] = elf_exports(host)
            continue
        allowed = name in ELF_C_RUNTIME or ELF_SANITIZER_RUNTIME.match(name) or (
            name in ELF_CXX_RUNTIME and not static_runtime)
        if not allowed:
            problems.append(f"it needs {name}, which is neither the host library nor a "
                            "system run-time it may need")
            continue
        path = elf_library_path(name, word_size)
        providers[name] = elf_exports(path) if path else set()

    # Every undefined name, strong (U) or weak (w), by version: what asks for each version.
    strong, askers = [], {}
    for line in run(tool("nm"), "-D", "--undefined-only", plugin).splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[0] in ("U", "w"):
            base, _, version = parts[1].partition("@")
            askers.setdefault(version, []).append(base)
            if parts[0] == "U":
                strong.append(parts[1])
    readable = demangled(sorted({name.split("@")[0] for name in strong} |
                                {base for bases in askers.values() for base in bases}))
    for name in strong:
        base, _, version = name.partition("@")
        if not any(name in names for names in providers.values()):
            problems.append(f"nothing it may link defines {readable[base]}" +
                            (f" (version {version})" if version else "") +
                            (": not part of the host interface" if not version else ""))

    # The loader refuses a file when a library lacks a version the file needs, whether the
    # names asking for it are weak or strong: so the versions are judged as the loader reads
    # them, from the version needs.
    for library, versions in elf_version_needs(plugin).items():
        for version in versions:
            who = ", ".join(sorted({readable.get(b, b) for b in askers.get(version, [])}))
            asked = f"{version} of {library}" + (f" (for {who})" if who else "")
            if static_runtime and re.match(r"^(GLIBCXX|CXXABI|GCC)_", version):
                problems.append(f"it needs {asked}: the C++ run-time")
            if glibc_max and re.match(r"^GLIBC_[\d.]+$", version) and \
                    glibc_version(version[6:]) > glibc_version(glibc_max):
                problems.append(f"it needs {asked}, newer than glibc {glibc_max}")
        newest = max(versions, key=lambda v: glibc_version(re.sub(r"^[A-Z_]+_", "", v)) if
                     re.match(r"^[A-Z_]+_[\d.]+$", v) else (0,), default="")
        print(f"  {library}: the newest version needed {newest}")
    return problems


def check_pe_plugin(plugin, host):
    host_name = os.path.basename(host).lower()
    host_exports = pe_exports(host)
    problems = []
    for dll, names in pe_imports(plugin).items():
        print(f"  {dll}: {len(names)} names")
        if dll.lower() == host_name:
            readable = demangled(names)
            problems += [f"the host library does not export {readable[n]}: not part of the "
                         "host interface" for n in names if n not in host_exports]
        elif not PE_SYSTEM.match(dll):
            problems.append(f"it imports {dll}, which is neither the host library nor a "
                            "system library of every Windows machine")
            readable = demangled(names)
            problems += [f"it takes {readable[n]} from {dll}: not part of the host interface"
                         for n in names]
    return problems


def main(argv):
    if len(argv) >= 3 and argv[0] == "host":
        return check_host(argv[1], argv[2])
    if len(argv) >= 3 and argv[0] == "plugin":
        plugin, host = argv[1], argv[2]
        static_runtime = "--static-runtime" in argv
        glibc_max = argv[argv.index("--glibc-max") + 1] if "--glibc-max" in argv else None
        print(f"{plugin} needs:")
        problems = check_pe_plugin(plugin, host) if is_pe(plugin) else \
            check_elf_plugin(plugin, host, static_runtime, glibc_max)
        for problem in problems:
            print(f"{os.path.basename(plugin)}: {problem}")
        return 1 if problems else 0
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
