#!/usr/bin/env bash
# Checks that a Windows program stands alone: it imports only DLLs that every Windows system has
# (no libstdc++, libgcc or winpthread DLL, nothing else that would have to travel beside it).
# With --gui it also checks that the program is built for the GUI subsystem (opens no console).
# Usage: check-imports.sh [--gui] PROGRAM.exe
set -euo pipefail

gui=0
if [[ ${1:-} == --gui ]]; then
    gui=1
    shift
fi
exe=${1:?usage: check-imports.sh [--gui] PROGRAM.exe}
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}

headers=$("$objdump" -p "$exe")
mapfile -t dlls < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr -d '\r')
((${#dlls[@]} > 0)) || {
    echo "check-imports: $exe imports no DLL at all; objdump output unexpected" >&2
    exit 1
}

# DLLs of Windows itself. A new system DLL the program starts to use belongs here.
system_dll='^(kernel32|user32|gdi32|shell32|ole32|oleaut32|advapi32|comctl32|comdlg32|shlwapi|ws2_32|mswsock|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+|bcrypt|crypt32|secur32|rpcrt4|iphlpapi|dnsapi|winmm|version|userenv|uxtheme|dwmapi|shcore|imm32|ntdll|dbghelp|psapi|msi)\.dll$'

status=0
foreign=0
for dll in "${dlls[@]}"; do
    if [[ ${dll,,} =~ $system_dll ]]; then
        echo "  system DLL: $dll"
    else
        echo "  NOT a system DLL: $dll" >&2
        foreign=1
        status=1
    fi
done

if ((gui)); then
    subsystem=$(sed -n 's/^Subsystem[[:space:]]*//p' <<<"$headers")
    if [[ $subsystem != *"Windows GUI"* ]]; then
        echo "check-imports: $exe is not a GUI-subsystem program (Subsystem $subsystem)" >&2
        status=1
    fi
fi

if ((foreign)); then
    echo "check-imports: $exe needs DLLs that do not come with Windows" >&2
else
    echo "check-imports: $exe imports only system DLLs"
fi
exit "$status"
