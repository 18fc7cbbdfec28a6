#!/usr/bin/env bash
# Compiles the Windows branches of the platform code with MinGW, syntax only, so that one that
# no longer compiles is caught here and not on the first Windows build. Qt's and OpenSSL's
# headers of this machine stand in for the Windows ones: only declarations are needed.
# The *_posix.cpp units are left out: CMake builds the *_win.cpp ones in their place on Windows.
set -euo pipefail
cd "$(dirname "$0")/.."

# The posix thread model: the win32 one of this MinGW has no std::mutex or std::thread.
CXX=x86_64-w64-mingw32-g++-posix

UNITS=(
  src/platform/app_paths.cpp
  src/platform/atomic_file_win.cpp
  src/platform/big_buffer.cpp
  src/platform/checked_removal.cpp
  src/platform/file_identity.cpp
  src/platform/file_lock.cpp
  src/platform/input_file_win.cpp
  src/platform/native_file.cpp
  src/platform/open_folder.cpp
  src/platform/process_hardening.cpp
  src/platform/program_arguments.cpp
  src/platform/secure_overwrite.cpp
  src/platform/terminal.cpp
  # No conditional of its own: it calls the Windows side of platform/pcsc_api.h.
  src/auth/pcsc_card_reader.cpp
  # Ctrl+C through the console control handler.
  src/cli/cli_progress.cpp
  # The process's one pool and the run over several files: threads of the posix model.
  src/platform/task_pool.cpp
  src/app/file_run.cpp
)

qt_headers=$(qtpaths6 --query QT_INSTALL_HEADERS)
multiarch=$(gcc -print-multiarch)

# OpenSSL's headers without the rest of /usr/include, whose C library would shadow MinGW's.
overlay=$(mktemp -d)
trap 'rm -rf "$overlay"' EXIT
mkdir "$overlay/openssl"
ln -s /usr/include/openssl/* "/usr/include/$multiarch/openssl/"* "$overlay/openssl/"

# Qt's Windows builds define UNICODE, and so does this check.
flags=(-std=c++20 -fsyntax-only -Wall -Wextra -Wold-style-cast -Wnon-virtual-dtor -Werror
       -DUNICODE -D_UNICODE -DQT_NO_CAST_FROM_ASCII -DQT_NO_CAST_TO_ASCII
       -I src -isystem "$qt_headers" -isystem "$qt_headers/QtCore" -isystem "$overlay")

failed=0
for unit in "${UNITS[@]}"; do
  "$CXX" "${flags[@]}" "$unit" || { echo "check-windows-syntax: $unit" >&2; failed=1; }
done
exit "$failed"
