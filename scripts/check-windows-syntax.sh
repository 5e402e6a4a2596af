#!/usr/bin/env bash
# Compiles the Windows branches of the sources (#ifdef Q_OS_WIN / _WIN32) with the MinGW-w64
# cross compiler, syntax and types only (-fsyntax-only, nothing is linked), against this
# machine's Qt headers: no Windows Qt is needed, so the Windows code at least compiles on every
# test run. Flags come from a configured and built folder's compile_commands.json, warnings
# included (-Werror where the build has it). Qt's headers keep this machine's configuration
# (Linux features), so this is a check of our code, not a Windows build.
#   scripts/check-windows-syntax.sh [BUILD_DIR] [--all]
# By default the application's files whose text depends on the platform (Q_OS_*, _WIN32, in
# them or in a header of theirs); --all checks every source of src/ and tests/.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=build
all=0
for argument in "$@"; do
    case "$argument" in
        --all) all=1 ;;
        *) build_dir=$argument ;;
    esac
done
build_dir=$(realpath "$build_dir")
# Qt needs the posix threading model of MinGW (std::mutex, std::thread).
compiler=x86_64-w64-mingw32-g++-posix
command -v "$compiler" >/dev/null || { echo "windows: $compiler is missing (scripts/setup.sh)" >&2; exit 1; }
[ -f "$build_dir/compile_commands.json" ] ||
    { echo "windows: $build_dir/compile_commands.json is missing; configure and build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Headers the host compiler finds in its own search path (QtKeychain's) are not in the cross
# compiler's, and that path cannot be added whole (it holds the host's C library).
mkdir "$work/include"
for dir in $(c++ -x c++ -E -v /dev/null 2>&1 | sed -n '/^#include <\.\.\.> search starts here:$/,/^End of search list\.$/p' |
    grep '^ '); do
    [ -d "$dir/qt6keychain" ] && [ ! -e "$work/include/qt6keychain" ] && ln -s "$dir/qt6keychain" "$work/include/"
done

ALL=$all SOURCE_DIR=$PWD INCLUDE="$work/include" COMPILER=$compiler python3 - "$build_dir/compile_commands.json" \
    >"$work/commands" <<'EOF'
import json, os, re, shlex, sys
source_dir = os.environ["SOURCE_DIR"]
# A file whose text depends on the platform, or that includes a header of ours that does.
platform = re.compile(r"^\s*#\s*(if|ifdef|ifndef|elif)\b.*\b(Q_OS_[A-Z]+|_?WIN32)\b", re.M)
def text(path):
    return open(path, encoding="utf-8").read()
headers = [os.path.relpath(os.path.join(root, name), os.path.join(source_dir, "src"))
           for root, _, names in os.walk(os.path.join(source_dir, "src"))
           for name in names if name.endswith(".h") and platform.search(text(os.path.join(root, name)))]
def selected(path):
    content = text(path)
    return platform.search(content) or any('#include "%s"' % header in content for header in headers)
for entry in json.load(open(sys.argv[1])):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    relative = os.path.relpath(path, source_dir)
    if os.environ["ALL"] == "1":
        if not relative.startswith(("src/", "tests/")) or relative.startswith("tests/fuzz/"):
            continue
    elif not relative.startswith("src/") or not selected(path):
        continue
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    command = [os.environ["COMPILER"], "-fsyntax-only", "-isystem", os.environ["INCLUDE"]]
    skip = False
    for argument in arguments[1:]:
        if skip:
            skip = False
        elif argument in ("-o", "-c"):
            skip = True
        elif argument in ("-fPIC", "-g") or argument.startswith(("-O", "-fsanitize", "-fno-sanitize")):
            pass
        elif argument != entry["file"]:
            command.append(argument.replace("/mkspecs/linux-g++", "/mkspecs/win32-g++"))
    command.append(path)
    print(relative + "\t" + entry["directory"] + "\t" + shlex.join(command))
EOF

count=$(wc -l <"$work/commands")
[ "$count" -gt 0 ] || { echo "windows: no sources to check in $build_dir" >&2; exit 1; }
export WORK=$work
# One compiler per core; each file's messages are printed together.
tr '\n' '\0' <"$work/commands" | xargs -0 -P "$(nproc)" -n 1 bash -c '
    IFS=$'"'"'\t'"'"' read -r relative directory command <<<"$1"
    log=$(mktemp -p "$WORK")
    if (cd "$directory" && eval "$command") >"$log" 2>&1; then
        echo "windows: $relative compiles"
    else
        echo "windows: $relative does not compile for Windows:"
        cat "$log"
        exit 1
    fi
' _ || { echo "windows: the Windows branches do not compile" >&2; exit 1; }
echo "windows: $count files compile for Windows (syntax and types only)"
