#!/usr/bin/env python3
"""The include graph between the client's folders, checked against the tiers and layers of the Layout in docs/architecture.md.

Prints one line per folder: its layer, its tier and the folders its files include. Fails (exit status 1) when the
graph has a cycle, when a file includes from a folder of a higher layer, when a folder is missing from the Layout or
lies in another tier than the Layout gives it, when a folder of the Layout has no CMakeLists.txt of its own (every
folder is one library), when two headers under client/src have the same file name, when a library's CMakeLists.txt does not declare
exactly the libraries its files include (see below), or when a file breaks one of the project's narrower rules:

- Vulkan (<vulkan/...>) is included only under render/vulkan;
- a header of render/vulkan (the render state and the rest of the GPU's side) is included only under render/vulkan
  and the application's vulkan_renderer, so that everything else reaches the GPU through the renderer's interfaces;
- the system's socket and name-lookup headers (<sys/socket.h>, <netdb.h>, <netinet/...>, <arpa/inet.h>) are
  included only by net/udp_socket.cpp, so that every socket call of the client is there;
- no header of game_view includes Vulkan, a header of render/vulkan, or a network header (net/... or
  webtransport/...);
- neither the World (session/world.h) nor a header of simulation includes Vulkan or the connection (a header of
  net/ outside net/packet, except net/connection_phase.h, or of webtransport/);
- the game view's tests include neither Vulkan nor a header of render/vulkan.

Each library is a quellix_library(...) call in a CMakeLists.txt under client/src, and it owns the folders its
sources lie in (the CMakeLists.txt's own folder when it has none); a folder no library owns belongs to its closest
owned parent. A library's DEPS name exactly the project's libraries whose headers its files include, and the
packages whose headers they include (a header prefix per package, PACKAGE_HEADERS below): an include of a library
or a package the DEPS do not name fails, and so does a DEPS entry none of its files includes. Libraries reached only
through another's headers come with that library (its DEPS are public), so they are not named again.

The tiers and layers come from the fenced block under "## Layout" in docs/architecture.md. A line that starts at its
first column with client/src/<tier>/ opens a tier; the lines under it that start with two blanks are its entries,
and each entry's folders (the comma-separated paths at the start of the line, relative to the tier's folder, or a
whole path from client/) form one layer. Entries lower in the list are higher layers, so tiers lower in the list
are higher tiers. A tier's folder is an include root: a header is included as "<folder>/<file>.h", so folder names
are unique across tiers. A folder not named takes the layer of its closest named parent; the program's entry (files
directly in client/src) stands above all. A file may include from its own layer and those below.
"""

import argparse
import os
import re
import sys
from collections import defaultdict

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = (".h", ".cpp")
TOP_LAYER = 1_000_000


LAYOUT_DOC = os.path.join("docs", "architecture.md")
TIER_LINE = re.compile(r"^client/src/([a-z_]+)/(?:\s|$)")
ENTRY_LINE = re.compile(r"^  (\S.*)$")


class Layout:
    """The Layout's tiers and layers: folder key (relative to its tier's folder, or 'shaders' for client/shaders)
    to layer number and to tier name, the tiers in order, and the folders named at the top of an entry."""

    def __init__(self):
        self.layers = {}
        self.tiers = {}
        self.tier_order = []
        self.library_folders = []


def parse_layout(doc_path):
    with open(doc_path, encoding="utf-8") as doc:
        lines = doc.read().splitlines()
    try:
        start = lines.index("## Layout")
    except ValueError:
        sys.exit(f"{doc_path}: no '## Layout' section")
    layout = Layout()
    in_block = False
    tier = None
    layer = 0
    for line in lines[start + 1 :]:
        if line.startswith("```"):
            if in_block:
                break
            in_block = True
            continue
        if not in_block:
            continue
        tier_match = TIER_LINE.match(line)
        if tier_match:
            tier = tier_match.group(1)
            if tier in layout.tier_order:
                sys.exit(f"{doc_path}: the tier {tier} is named twice")
            layout.tier_order.append(tier)
            continue
        if line and not line.startswith(" "):
            # Another path at the first column: the tiers end here.
            tier = None
            continue
        entry = ENTRY_LINE.match(line)
        if tier is None or not entry:
            continue
        layer += 1
        # The paths: the first word, and more after each comma.
        head = re.match(r"(?:\S+,\s+)*\S+", entry.group(1)).group(0)
        for token in (part.strip() for part in head.split(",")):
            if not token:
                continue
            if token.startswith("client/"):
                key = folder_key(token.rstrip("/"))
            else:
                key = token.rstrip("/")
                layout.library_folders.append((tier, key))
            if key is None:
                continue
            if key in layout.layers:
                sys.exit(f"{doc_path}: the folder {key} is named twice (its headers' paths would be ambiguous)")
            layout.layers[key] = layer
            layout.tiers[key] = tier
    if not layout.layers:
        sys.exit(f"{doc_path}: the Layout names no folder under a tier")
    return layout


def folder_key(path):
    """The key of a whole path under client/: 'shaders' for client/shaders, None for other paths."""
    if path.startswith("client/") and path.count("/") == 1:
        return path[len("client/") :]
    return None


def layer_of(key, layers):
    """The layer of a folder key or file key: itself, else its closest named parent."""
    probe = key
    while True:
        if probe in layers:
            return layers[probe]
        if "/" not in probe:
            return None
        probe = probe.rsplit("/", 1)[0]


def source_files(root):
    for directory, _, files in os.walk(root):
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(directory, name)


def read_includes(path):
    with open(path, encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, match.group(1) == "<", match.group(2)


def is_vulkan(system, target):
    return system and target.startswith("vulkan/")


SOCKET_HEADERS = ("sys/socket.h", "netdb.h", "arpa/inet.h")
SOCKET_FILE = ("net", "udp_socket.cpp")


# The folders that hold the Vulkan render state: the renderer's backend, and the application's renderer on it.
VULKAN_STATE_FOLDERS = ("render/vulkan", "vulkan_renderer")


def in_folders(key, folders):
    return any(key == folder or key.startswith(folder + "/") for folder in folders)


def is_socket_header(system, target):
    return system and (target in SOCKET_HEADERS or target.startswith("netinet/"))


def is_connection_header(target):
    return (
        target.startswith("net/")
        and not target.startswith("net/packet/")
        and target != "net/connection_phase.h"
    ) or target.startswith("webtransport/")


def narrow_rules(key, file_name, system, target):
    """The project's narrower rules for one include of file `file_name` in folder `key`; each broken one's text."""
    broken = []
    header = file_name.endswith(".h")
    if is_vulkan(system, target) and not (key == "render/vulkan" or key.startswith("render/vulkan/")):
        broken.append("Vulkan outside render/vulkan")
    if not system and target.startswith("render/vulkan/") and not in_folders(key, VULKAN_STATE_FOLDERS):
        broken.append("a header of render/vulkan outside render/vulkan and vulkan_renderer")
    if is_socket_header(system, target) and (key, file_name) != SOCKET_FILE:
        broken.append("a socket header outside net/udp_socket.cpp")
    if key == "game_view" and header:
        if is_vulkan(system, target) or target.startswith("render/vulkan/"):
            broken.append("a game view header includes Vulkan")
        if not system and (target.startswith("net/") or target.startswith("webtransport/")):
            broken.append("a game view header includes a network header")
    world_header = key == "session" and file_name == "world.h"
    simulation_header = (key == "simulation" or key.startswith("simulation/")) and header
    if world_header or simulation_header:
        what = "the World" if world_header else "a simulation header"
        if is_vulkan(system, target) or target.startswith("render/vulkan/"):
            broken.append(f"{what} includes Vulkan")
        if not system and is_connection_header(target):
            broken.append(f"{what} includes the connection")
    return broken


# The packages the client's libraries use, by the start of their headers' paths, and the CMake target a library
# that includes one declares.
PACKAGE_HEADERS = (
    ("SDL", "PkgConfig::SDL2"),
    ("fmt/", "fmt::fmt"),
    ("unicode/", "ICU::uc"),
    ("nlohmann/", "nlohmann_json::nlohmann_json"),
    ("vulkan/", "Vulkan::Vulkan"),
    ("zlib.h", "ZLIB::ZLIB"),
    ("png.h", "PNG::PNG"),
    ("jpeglib.h", "JPEG::JPEG"),
    ("jerror.h", "JPEG::JPEG"),
    ("CLI/", "CLI11::CLI11"),
    ("curl/", "PkgConfig::CURL"),
    ("libnotify/", "PkgConfig::LIBNOTIFY"),
    ("alsa/", "PkgConfig::ALSA"),
    ("X11/", "PkgConfig::X11"),
    ("sodium", "PkgConfig::SODIUM"),
    ("archive", "PkgConfig::LIBARCHIVE"),
    ("ngtcp2/", "PkgConfig::NGTCP2"),
    ("nghttp3/", "PkgConfig::NGHTTP3"),
    ("gnutls/", "PkgConfig::GNUTLS"),
    ("sndfile.h", "PkgConfig::SNDFILE"),
    ("AL/", "PkgConfig::OPENAL"),
)
PACKAGE_TARGETS = {target for _, target in PACKAGE_HEADERS}


def package_of(target):
    """The CMake target of a package header, none for the system's and the standard library's own."""
    for prefix, package in PACKAGE_HEADERS:
        if target.startswith(prefix):
            return package
    return None


CMAKE_LIBRARY = re.compile(r"\bquellix_library\s*\(")
CMAKE_SECTIONS = ("SOURCES", "DEPS", "RUN_UNDER")


class Library:
    """One quellix_library(...) call: its name, the CMakeLists.txt that makes it, its sources and its DEPS."""

    def __init__(self, name, cmake_path, sources, deps):
        self.name = name
        self.cmake_path = cmake_path
        self.sources = sources
        self.deps = deps


def cmake_tokens(text):
    """The words and parentheses of CMake text whose comments are gone."""
    return re.findall(r'"[^"]*"|[^\s()]+|[()]', text)


def parse_libraries(source_root):
    """Every quellix_library(...) under client/src, in the order of the walk."""
    libraries = []
    for directory, _, files in sorted(os.walk(source_root)):
        if "CMakeLists.txt" not in files:
            continue
        path = os.path.join(directory, "CMakeLists.txt")
        with open(path, encoding="utf-8") as cmake:
            text = re.sub(r"#.*", "", cmake.read())
        for match in CMAKE_LIBRARY.finditer(text):
            depth = 1
            body = []
            for word in cmake_tokens(text[match.end() :]):
                if word == "(":
                    depth += 1
                elif word == ")":
                    depth -= 1
                    if depth == 0:
                        break
                body.append(word)
            name, section = body[0], None
            sections = {key: [] for key in CMAKE_SECTIONS}
            for word in body[1:]:
                if word in CMAKE_SECTIONS:
                    section = word
                elif section:
                    sections[section].append(word)
            libraries.append(Library(name, path, sections["SOURCES"], sections["DEPS"]))
    return libraries


def library_owners(libraries, source_root, faults):
    """Folder key (relative to its tier's folder) to the library that owns it: the folders its own sources lie in,
    or its CMakeLists.txt's folder when it lists none of its own."""
    owners = {}
    for library in libraries:
        directory = os.path.dirname(library.cmake_path)
        keys = set()
        for source in library.sources:
            if "${" in source:
                continue
            relative = os.path.relpath(os.path.join(directory, os.path.dirname(source)), source_root)
            keys.add("/".join(relative.split(os.sep)[1:]))
        if not keys:
            keys.add("/".join(os.path.relpath(directory, source_root).split(os.sep)[1:]))
        for key in keys:
            if key in owners and owners[key] != library.name:
                faults.append(f"the folder {key} is owned by two libraries: {owners[key]} and {library.name}")
            owners[key] = library.name
    return owners


def owner_of(key, owners):
    """The library of a folder key: its own, else its closest owned parent's."""
    probe = key
    while True:
        if probe in owners:
            return owners[probe]
        if "/" not in probe:
            return None
        probe = probe.rsplit("/", 1)[0]


def check_declared_deps(libraries, uses, faults, root):
    """Each library's DEPS against what its files include: `uses` maps a library to {used library: first include}."""
    known = {library.name for library in libraries}
    for library in libraries:
        cmake = os.path.relpath(library.cmake_path, root)
        declared = set(library.deps)
        used = uses.get(library.name, {})
        for target, where in sorted(used.items()):
            if target not in declared:
                faults.append(f"{where}: {library.name} includes {target}, which {cmake} does not declare")
        for target in sorted(declared):
            if target not in used and (target in known or target in PACKAGE_TARGETS):
                faults.append(f"{cmake}: {library.name} declares {target}, but none of its files includes it")


def strongly_connected(graph):
    """Tarjan's components of the graph (node -> set of nodes), each a sorted list."""
    index = {}
    low = {}
    stack = []
    on_stack = set()
    components = []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for target in sorted(graph.get(node, ())):
            if target not in index:
                visit(target)
                low[node] = min(low[node], low[target])
            elif target in on_stack:
                low[node] = min(low[node], index[target])
        if low[node] == index[node]:
            component = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                component.append(top)
                if top == node:
                    break
            components.append(sorted(component))

    sys.setrecursionlimit(10000)
    for node in sorted(graph):
        if node not in index:
            visit(node)
    return components


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--quiet", action="store_true", help="print only the faults")
    arguments = parser.parse_args()
    root = os.path.abspath(arguments.root)
    source_root = os.path.join(root, "client", "src")
    layout = parse_layout(os.path.join(root, LAYOUT_DOC))
    layers = layout.layers

    graph = defaultdict(set)
    examples = {}
    faults = []
    folders = set()

    libraries = parse_libraries(source_root)
    owners = library_owners(libraries, source_root, faults)
    uses = defaultdict(dict)

    for tier, folder in layout.library_folders:
        if not os.path.isfile(os.path.join(source_root, tier, folder, "CMakeLists.txt")):
            faults.append(f"client/src/{tier}/{folder}: no CMakeLists.txt (every folder is one library)")
    for name in sorted(os.listdir(source_root)):
        if os.path.isdir(os.path.join(source_root, name)) and name not in layout.tier_order:
            faults.append(f"client/src/{name}: a folder that is no tier of the Layout")

    header_paths = defaultdict(list)
    for path in source_files(source_root):
        relative = os.path.relpath(path, source_root)
        file_name = os.path.basename(relative)
        if file_name.endswith(".h"):
            header_paths[file_name].append(relative)
        # The program's entry, directly in client/src, stands above every library; every other file lies in a
        # folder of a tier, and its key is its folder's path from the tier's folder.
        parts = relative.split(os.sep)
        if len(parts) == 1:
            key, tier = ".", None
        elif len(parts) == 2:
            faults.append(f"client/src/{relative}: a source directly in a tier's folder")
            continue
        else:
            key, tier = "/".join(parts[1:-1]), parts[0]
        folders.add(key)
        own_layer = TOP_LAYER if key == "." else layer_of(key, layers)
        if own_layer is None:
            faults.append(f"client/src/{relative}: its folder is not in the Layout ({LAYOUT_DOC})")
            continue
        if tier is not None and layer_of(key, layout.tiers) != tier:
            faults.append(
                f"client/src/{relative}: its folder lies in the tier {tier}, the Layout puts it in "
                f"{layer_of(key, layout.tiers)}"
            )
        library = None if key == "." else owner_of(key, owners)
        if key != "." and library is None:
            faults.append(f"client/src/{relative}: no library's sources lie in its folder or above it")
        for number, system, target in read_includes(path):
            where = f"client/src/{relative}:{number}"
            for text in narrow_rules(key, file_name, system, target):
                faults.append(f"{where}: {text} (<{target}>)" if system else f"{where}: {text} (\"{target}\")")
            used = package_of(target) if system else owner_of(os.path.dirname(target), owners)
            if library and used and used != library:
                uses[library].setdefault(used, where)
            if system:
                continue
            target_key = os.path.dirname(target)
            if not target_key or target_key == key:
                continue
            target_layer = layer_of(target_key, layers)
            if target_layer is None:
                faults.append(f"{where}: \"{target}\" is in a folder the Layout does not name")
                continue
            graph[key].add(target_key)
            examples.setdefault((key, target_key), f"{where}")
            if target_layer > own_layer:
                faults.append(
                    f"{where}: \"{target}\" is a layer above (layer {target_layer} from layer {own_layer})"
                )

    check_declared_deps(libraries, uses, faults, root)

    for name, paths in sorted(header_paths.items()):
        if len(paths) > 1:
            faults.append(f"the header name {name} is used twice: " + ", ".join(f"client/src/{p}" for p in paths))

    # The game view's tests draw through the view's doors only.
    test_root = os.path.join(root, "client", "tests", layer_of("game_view", layout.tiers) or "", "game_view")
    if os.path.isdir(test_root):
        for path in source_files(test_root):
            relative = os.path.relpath(path, root)
            for number, system, target in read_includes(path):
                if is_vulkan(system, target) or (not system and target.startswith("render/vulkan/")):
                    faults.append(f"{relative}:{number}: a game view test includes Vulkan ({target})")

    for component in strongly_connected(graph):
        if len(component) > 1:
            members = set(component)
            edges = [
                f"{source} -> {target} ({examples[(source, target)]})"
                for source in component
                for target in sorted(graph[source])
                if target in members
            ]
            faults.append("cycle between " + ", ".join(component) + ": " + "; ".join(edges))

    if not arguments.quiet:
        print("The include graph between folders (layer tier: folder -> folders it includes):")
        def shown_layer(key):
            return TOP_LAYER if key == "." else layer_of(key, layers) or 0

        for key in sorted(folders | set(graph), key=lambda k: (shown_layer(k), k)):
            targets = ", ".join(sorted(graph.get(key, ())))
            label = "top" if key == "." else shown_layer(key)
            tier = "" if key == "." else layer_of(key, layout.tiers) or ""
            print(f"  {label:>3} {tier:<10}: {key} -> {targets or '(nothing)'}")
    for fault in faults:
        print(f"layering: {fault}", file=sys.stderr)
    if faults:
        print(f"layering: {len(faults)} fault(s)", file=sys.stderr)
        return 1
    if not arguments.quiet:
        print(f"No cycle and no include against the layering ({len(folders)} folders).")
    return 0


if __name__ == "__main__":
    sys.exit(main())
