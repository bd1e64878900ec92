#!/usr/bin/env python3
"""The functions of client/src that no program of the project reaches, checked against a short allow-list.

The check reads the tests' build (build-test/), where the client's libraries and the project's programs are compiled
with -fno-inline (cmake/QuellixTargets.cmake), so that nothing is inlined and a program calls every function it uses,
inline ones included. The libraries are compiled with a section per function (-ffunction-sections) and the
programs are linked with --gc-sections, so a program's symbol table keeps exactly the functions its entry point, its
static initialisers and the data they use can reach. A function of client/src is reached when one of these programs
keeps it:

- the client, quellixclient;
- the other programs people run: the launcher (quellix_launcher) and the release tool (quellix_release);
- the build's own tools that read or write with the client's libraries: the map generator (quellix_map_gen), the
  sound generator (quellix_sound_gen) and the predictor's training (quellix_predictor_train).

Test programs, the test zone, benchmarks and fuzz targets are not among them: a function that only they call is
what this check reports. A function that only the build's tools reach is reported too, unless the allow-list gives
the reason it stays in the client's libraries.

The functions looked at are the functions of the namespace quellix that the client's static libraries
(client/src/**/lib*.a) define, and the inline functions of the headers of client/src: one source that includes every
header some library source includes is compiled with -fkeep-inline-functions, which emits every inline function it
sees, called or not. A header that no source of client/src includes can only serve tests, and is reported as such.
Left out on purpose: a lambda, which belongs to the function around it; a template instantiation, which exists only
because something instantiated it; and a constructor, destructor or assignment the compiler emits inline, which
comes with its type. What the method cannot see, and so never reports: a template that only a test instantiates, a
function local to its file, and a virtual function of a class whose vtable a program keeps. A constexpr function the
program only evaluates while compiling is reported, since no program calls it at run time; the allow-list says so of
each that is kept.

The allow-list (tools/reach_allow.txt) names the functions kept although no program reaches them, and says why: a
line "why: <reason>" gives the reason of the names on the lines below it, up to the next reason. A name is the
function's demangled name without its parameters (it covers every overload), with them (one overload), or a class
or namespace followed by "::*" (everything in it); a header's path (client/src/...) keeps a header that no source of
client/src includes. The check fails on any unreached function the list does not cover, on a name before any reason,
and on a name that covers nothing (the list stays short).

Unless told not to, the check first builds the programs and every library of client/src, so that it reads what the
sources hold now, a library that no program links included.

Usage: tools/reach.py [--build-dir build-test] [--jobs N] [--no-build]
"""

import argparse
import json
import os
import re
import shlex
import subprocess
import sys
from collections import defaultdict

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ALLOW_LIST = os.path.join(ROOT, "tools", "reach_allow.txt")

# The programs whose reach counts: target name and path in the build folder. First the programs people run...
PEOPLES_PROGRAMS = {
    "quellixclient": "client/quellixclient",
    "quellix_launcher": "launcher/quellix",
    "quellix_release": "tools/release/quellix_release",
}
# ...then the build's own tools: a function only they reach is reached, but it is reported unless the allow-list
# gives the reason it stays in the client's libraries.
BUILD_TOOLS = {
    "quellix_map_gen": "tools/map_gen/quellix_map_gen",
    "quellix_sound_gen": "tools/sound_gen/quellix_sound_gen",
    "quellix_predictor_train": "tools/predictor/quellix_predictor_train",
}
PROGRAMS = {**PEOPLES_PROGRAMS, **BUILD_TOOLS}

# nm's symbol types of a function defined with external linkage in its object's text: "T" for one of a .cpp file,
# "W" (weak) for an inline function or a template instantiation, which every object that uses it emits.
FUNCTION_TYPES = {"T", "W"}
# A function of the namespace quellix (a member or not, const or ref-qualified), as mangled. A template of the
# standard library instantiated for one of the client's types (std::forward<quellix::...>) is not one, nor a lambda
# or a thunk, which belong to the function around them.
CLIENT_FUNCTION = re.compile(r"^_ZN[KVRO]*7quellix")


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs).stdout


LIBRARY = re.compile(r"quellix_library\(\s*(\w+)")


def client_libraries():
    """The targets of the client's libraries, from their CMake files: the check reads every one of them, also a
    library no program links (which the programs' own builds would leave unbuilt or stale)."""
    names = []
    for folder, _, files in os.walk(os.path.join(ROOT, "client", "src")):
        if "CMakeLists.txt" in files:
            with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as cmake:
                names.extend(LIBRARY.findall(cmake.read()))
    return sorted(names)


def client_archives(build_dir):
    archives = []
    for folder, _, files in os.walk(os.path.join(build_dir, "client", "src")):
        archives.extend(os.path.join(folder, f) for f in files if f.startswith("lib") and f.endswith(".a"))
    return sorted(archives)


def defined_functions(files):
    """Mangled name to the places (archive and object, or object) that define it as a global or weak function, and
    whether every one of them defines it weak (an inline function, emitted by each object that uses it)."""
    # -A names the archive and member of each line; -P prints "name type value size".
    output = run(["nm", "-A", "-P", "--defined-only", *files])
    defined = defaultdict(set)
    weak = defaultdict(lambda: True)
    for line in output.splitlines():
        place, _, rest = line.rpartition(": ")
        fields = rest.split()
        if len(fields) < 2 or fields[1] not in FUNCTION_TYPES:
            continue
        archive, _, member = place.partition("[")
        where = f"{os.path.basename(archive)}({member.rstrip(']')})" if member else os.path.basename(archive)
        defined[fields[0]].add(where)
        weak[fields[0]] &= fields[1] == "W"
    return defined, weak


def kept_symbols(program):
    output = run(["nm", "-P", "--defined-only", program])
    return {line.split()[0] for line in output.splitlines() if line}


def client_headers():
    headers = []
    for folder, _, files in os.walk(os.path.join(ROOT, "client", "src")):
        headers.extend(os.path.join(folder, f) for f in files if f.endswith(".h"))
    return set(headers)


def headers_of_objects(build_dir):
    """Each object of client/src to the headers of client/src it includes, even through other headers, from the
    dependencies the compiler recorded (ninja -t deps)."""
    output = run(["ninja", "-C", build_dir, "-t", "deps"])
    headers = client_headers()
    included = defaultdict(set)
    current = None
    for line in output.splitlines():
        if line and not line[0].isspace():
            target = line.split(":", 1)[0]
            current = target if target.startswith("client/src/") else None
        elif current and line.strip():
            path = os.path.normpath(os.path.join(build_dir, line.strip()))
            if path in headers:
                included[current].add(path)
    return included


def compile_commands(build_dir):
    """Each object of the build to its compiler's arguments and the folder they run in."""
    commands = {}
    with open(os.path.join(build_dir, "compile_commands.json"), encoding="utf-8") as commands_file:
        for entry in json.load(commands_file):
            arguments = shlex.split(entry["command"])
            if "-o" in arguments:
                output = arguments[arguments.index("-o") + 1]
                commands[os.path.normpath(os.path.join(entry["directory"], output))] = (arguments, entry["directory"])
    return commands


def emit_inline_functions(build_dir, headers):
    """An object that defines every inline function of these headers: one source that includes them all, compiled
    with the include folders and definitions of every library of client/src. The headers of client/src compile
    together (each includes what it needs, and no two define one name apart), so the check fails with the compiler's
    message when they stop doing so."""
    compiler, standard, options, seen = None, [], [], set()
    for object_path, (arguments, _) in compile_commands(build_dir).items():
        # The libraries' objects, each of a source or of a batch of them (the sources of a batch are compiled as one).
        if not os.path.relpath(object_path, build_dir).startswith("client/src/"):
            continue
        compiler = compiler or arguments[0]
        at = 1
        while at < len(arguments):
            argument = arguments[at]
            option = tuple(arguments[at:at + 2]) if argument in ("-I", "-isystem", "-D") else (argument,)
            at += len(option)
            if argument.startswith("-std="):
                standard = [argument]
            elif argument.startswith(("-I", "-isystem", "-D")) and option not in seen:
                seen.add(option)
                options.extend(option)
    if compiler is None:
        sys.exit(f"reach: no compile command of client/src in {build_dir}/compile_commands.json")
    out_dir = os.path.join(build_dir, "reach-inline")
    os.makedirs(out_dir, exist_ok=True)
    source = os.path.join(out_dir, "all_headers.cpp")
    with open(source, "w", encoding="utf-8") as out:
        out.write("".join(f'#include "{header}"\n' for header in sorted(headers)))
    output = os.path.join(out_dir, "all_headers.o")
    # Only the names matter: no sanitizer, no debug information, no optimisation, no warnings.
    command = [compiler, *standard, *options, "-O0", "-w", "-fkeep-inline-functions", "-c", source, "-o", output]
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"reach: the headers of client/src do not compile together in {source}:\n{result.stderr}")
    return output


# The ABI tags of a demangled name ("[abi:cxx11]" after a function returning a std::string), which no one writes.
ABI_TAG = re.compile(r"\[abi:[^\]]*\]")


def demangle(names):
    """Mangled name to demangled name, without ABI tags."""
    names = list(names)
    if not names:
        return {}
    output = run(["c++filt"], input="\n".join(names) + "\n")
    return {name: ABI_TAG.sub("", text) for name, text in zip(names, output.splitlines())}


OPERATOR_BRACKETS = re.compile(r"operator(<=>|<<=|>>=|<<|>>|<=|>=|->\*|->|<|>)")


def name_head(name):
    """A demangled name without its parameters and qualifiers: "quellix::a::B::f" of "quellix::a::B::f(int) const"."""
    # The angle brackets of an operator's name (operator<, operator->) open or close no template arguments.
    masked = OPERATOR_BRACKETS.sub(lambda m: "operator" + "_" * len(m.group(1)), name)
    depth = 0
    for at, char in enumerate(masked):
        if char == "<":
            depth += 1
        elif char == ">":
            depth -= 1
        elif char == "(" and depth == 0:
            return name[:at]
    return name


def looked_at(name, weak):
    """Whether the check judges this function. Not a lambda, which belongs to the function around it; not a template
    instantiation, which exists only because something instantiated it; and not a constructor, destructor or
    assignment that the compiler emits inline (implicit or defaulted in the class), which comes with the type that
    declares it."""
    head = name_head(name)
    # c++filt leaves a name it cannot demangle as it is: those it gave up on here are all long template
    # instantiations (a variant's alternatives spelled out).
    if "{lambda" in name or "<" in head or name.startswith("_Z"):
        return False
    if weak:
        parts = head.split("::")
        if len(parts) >= 2 and parts[-1] in (parts[-2], "~" + parts[-2], "operator="):
            return False
    return True


def read_allow_list(path):
    """Entries (name to line number) and the problems of the file itself."""
    entries = {}
    problems = []
    reason = None
    where = os.path.relpath(path, ROOT)
    with open(path, encoding="utf-8") as allow:
        for number, line in enumerate(allow, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("why:"):
                reason = line[len("why:"):].strip()
                if not reason:
                    problems.append(f"{where}:{number}: an empty reason")
                continue
            if not reason:
                problems.append(f"{where}:{number}: '{line}' comes before any reason (a 'why: ...' line)")
            if line in entries:
                problems.append(f"{where}:{number}: '{line}' is listed twice")
            entries[line] = number
    return entries, problems


def allow_entry_for(name, entries):
    """The entry that covers a demangled name: the name itself, the name without its parameters, or a class or
    namespace ("quellix::net::http3::*") that holds it."""
    if name in entries:
        return name
    paren = name.find("(")
    while paren != -1:
        if name[:paren] in entries:
            return name[:paren]
        paren = name.find("(", paren + 1)
    head = name.split("(")[0]
    scope = head.rfind("::")
    while scope != -1:
        if head[:scope] + "::*" in entries:
            return head[:scope] + "::*"
        scope = head.rfind("::", 0, scope)
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build-test"))
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--no-build", action="store_true", help="use the programs as they are built")
    parser.add_argument("--allow-list", default=ALLOW_LIST)
    args = parser.parse_args()
    build_dir = os.path.abspath(args.build_dir)

    if not args.no_build:
        targets = [*PROGRAMS, *client_libraries()]
        subprocess.run(["cmake", "--build", build_dir, "-j", str(args.jobs), "--target", *targets], check=True)
    archives = client_archives(build_dir)
    if not archives:
        sys.exit(f"reach: no client libraries under {build_dir}/client/src; build first")
    included = set().union(*headers_of_objects(build_dir).values())
    defined, weak = defined_functions([*archives, emit_inline_functions(build_dir, included)])

    kept = set()
    kept_by_people = set()
    for target, path in PROGRAMS.items():
        program = os.path.join(build_dir, path)
        if not os.path.exists(program):
            sys.exit(f"reach: {program} is missing; build {target} first")
        symbols = kept_symbols(program)
        kept |= symbols
        if target in PEOPLES_PROGRAMS:
            kept_by_people |= symbols

    client_names = {m: d for m, d in demangle(m for m in defined if CLIENT_FUNCTION.match(m)).items()
                    if looked_at(d, weak[m])}
    reached = {d for m, d in client_names.items() if m in kept}
    # A constructor or destructor has several symbols of one demangled name (complete, base object): one kept is
    # enough.
    unreached = defaultdict(set)
    for mangled, name in client_names.items():
        if mangled not in kept and name not in reached:
            unreached[name] |= defined[mangled]
    reached_by_people = {d for m, d in client_names.items() if m in kept_by_people}
    tools_only = sorted(reached - reached_by_people)

    entries, problems = read_allow_list(args.allow_list)
    used = set()
    failures = []
    for name in sorted(unreached):
        entry = allow_entry_for(name, entries)
        if entry is None:
            failures.append(f"  {name}\n      in {', '.join(sorted(unreached[name]))}")
        else:
            used.add(entry)
    tool_failures = []
    for name in tools_only:
        entry = allow_entry_for(name, entries)
        if entry is None:
            tool_failures.append(f"  {name}")
        else:
            used.add(entry)
    for header in sorted(os.path.relpath(h, ROOT) for h in client_headers() - included):
        if header in entries:
            used.add(header)
        else:
            problems.append(f"{header} is included by no source of client/src, so only tests can use it: let the "
                            "program include it where the design places it, or remove it; a header kept on purpose "
                            f"goes in {os.path.relpath(args.allow_list, ROOT)} with its reason")
    for name, number in sorted(entries.items(), key=lambda e: e[1]):
        if name not in used:
            problems.append(f"{os.path.relpath(args.allow_list, ROOT)}:{number}: '{name}' names no unreached "
                            "function or header; remove it")

    allowed = len(unreached) - len(failures)
    print(f"reach: {len(client_names)} functions of client/src, {len(unreached)} reached by no program of the project "
          f"({allowed} allow-listed), {len(tools_only)} only by the build's tools "
          f"({len(tools_only) - len(tool_failures)} allow-listed)")
    if failures:
        print("reach: these functions are reached by no program of the project (only by tests, benchmarks or fuzz "
              "targets, or by nothing): let the program call them where the design places them, let the tests test "
              "the program's own function instead, or remove them; a function kept on purpose goes in "
              f"{os.path.relpath(args.allow_list, ROOT)} with its reason")
        print("\n".join(failures))
    if tool_failures:
        print("reach: these functions are reached only by the build's tools (" + ", ".join(BUILD_TOOLS) + "): "
              "move them to the tool, or give in "
              f"{os.path.relpath(args.allow_list, ROOT)} the reason they stay in the client's libraries")
        print("\n".join(tool_failures))
    for problem in problems:
        print(f"reach: {problem}")
    return 1 if failures or tool_failures or problems else 0


if __name__ == "__main__":
    sys.exit(main())
