#!/usr/bin/python3
"""Reads the version information, the application manifest and the two icons back out of the
built oxu_pyrel.exe and checks every field and element that the program relies on, and that the
PE header carries no link time. The icons: group 1 (the program's own, the black pictogram) and
group 2 (the tray's picture on a dark taskbar), each with the nine images of the icon, the second
the first's pictogram in white.

Usage: check_resources.py PROGRAM.exe VERSION PUBLISHER DESCRIPTION
Exits 1 and lists every difference when anything is missing or wrong."""

import struct
import sys
import xml.etree.ElementTree as ET
import zlib

import pefile

RT_ICON = 3
RT_GROUP_ICON = 14
RT_MANIFEST = 24
ICON_SIDES = [256, 128, 96, 72, 64, 48, 32, 24, 16]
ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPAT = "urn:schemas-microsoft-com:compatibility.v1"
WS2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
WS2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"

SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}


def version_strings(pe):
    """The StringFileInfo values (all tables merged) and the fixed file information."""
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            if getattr(entry, "Key", b"") == b"StringFileInfo":
                for table in entry.StringTable:
                    for key, value in table.entries.items():
                        strings[key.decode()] = value.decode()
    fixed = pe.VS_FIXEDFILEINFO[0] if getattr(pe, "VS_FIXEDFILEINFO", None) else None
    return strings, fixed


def manifests(pe):
    """(id, bytes) of every RT_MANIFEST resource."""
    found = []
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return found
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id != RT_MANIFEST:
            continue
        for name in kind.directory.entries:
            for language in name.directory.entries:
                data = language.data.struct
                found.append((name.id, pe.get_data(data.OffsetToData, data.Size)))
    return found


def resources_of(pe, kind_id):
    """{id: bytes} of every resource of one type (first language of each)."""
    found = {}
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return found
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id != kind_id:
            continue
        for name in kind.directory.entries:
            data = name.directory.entries[0].data.struct
            found[name.id] = pe.get_data(data.OffsetToData, data.Size)
    return found


def icon_images(group, images):
    """[(side, bits per pixel, image bytes)] of one RT_GROUP_ICON, in its order."""
    _, _, count = struct.unpack_from("<HHH", group, 0)
    found = []
    for i in range(count):
        width, _, _, _, _, bits, _, ident = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        found.append((width or 256, bits, images.get(ident, b"")))
    return found


def png_pixels(data):
    """(width, height, RGBA rows) of an 8-bit RGBA PNG that is not interlaced."""
    at, idat, width, height = 8, b"", 0, 0
    while at + 8 <= len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if (depth, colour, interlace) != (8, 6, 0):
                raise ValueError("not an 8-bit RGBA PNG without interlacing")
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw, stride, rows, prev = zlib.decompress(idat), width * 4, [], bytes(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for k in range(stride):
            a = line[k - 4] if k >= 4 else 0
            b = prev[k]
            c = prev[k - 4] if k >= 4 else 0
            if kind == 1:
                line[k] = (line[k] + a) & 0xFF
            elif kind == 2:
                line[k] = (line[k] + b) & 0xFF
            elif kind == 3:
                line[k] = (line[k] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[k] = (line[k] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        prev = line
    return width, height, rows


def pixels_of(side, data):
    """(red, green, blue, alpha) of every pixel of an icon image, PNG or bitmap."""
    if data.startswith(b"\x89PNG"):
        _, _, rows = png_pixels(data)
        flat = b"".join(rows)
        return [tuple(flat[i:i + 4]) for i in range(0, len(flat), 4)]
    pixels = data[40:40 + side * side * 4]
    return [(pixels[i + 2], pixels[i + 1], pixels[i], pixels[i + 3])
            for i in range(0, len(pixels), 4)]


def check_icons(pe, faults):
    groups = resources_of(pe, RT_GROUP_ICON)
    images = resources_of(pe, RT_ICON)
    if sorted(groups) != [1, 2]:
        faults.append(f"expected icon groups 1 and 2, found {sorted(groups)}")
        return
    dark, light = (icon_images(groups[ident], images) for ident in (1, 2))
    for name, icon in (("icon 1", dark), ("icon 2", light)):
        if [(side, bits) for side, bits, _ in icon] != [(side, 32) for side in ICON_SIDES]:
            faults.append(f"{name}: expected 32-bit images of {ICON_SIDES} px, found "
                          f"{[(side, bits) for side, bits, _ in icon]}")
            return
    for (side, _, dark_data), (_, _, light_data) in zip(dark, light):
        try:
            dark_pixels, light_pixels = pixels_of(side, dark_data), pixels_of(side, light_data)
        except (ValueError, zlib.error) as error:
            faults.append(f"the {side} px images do not read: {error}")
            continue
        if len(dark_pixels) != side * side or len(light_pixels) != side * side:
            faults.append(f"the {side} px images are cut short")
            continue
        if any(p[:3] != (0, 0, 0) for p in dark_pixels):
            faults.append(f"icon 1, {side} px: pixels that are not black")
        if any(p[:3] != (255, 255, 255) for p in light_pixels):
            faults.append(f"icon 2, {side} px: pixels that are not white")
        if [p[3] for p in dark_pixels] != [p[3] for p in light_pixels]:
            faults.append(f"the {side} px images differ in alpha: not one pictogram")
        if side >= 32 and not any(0 < p[3] < 255 for p in light_pixels):
            # Smaller sizes are drawn on whole pixels.
            faults.append(f"icon 2, {side} px: no graded alpha at the edges")


def quad(ms, ls):
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"


def check_version(pe, version, publisher, description, faults):
    strings, fixed = version_strings(pe)
    expected = {
        "CompanyName": publisher,
        "FileDescription": description,
        "FileVersion": version,
        "InternalName": "oxu_pyrel",
        "OriginalFilename": "oxu_pyrel.exe",
        "ProductName": "oxu_pyrel",
        "ProductVersion": version,
    }
    for key, value in expected.items():
        if strings.get(key) != value:
            faults.append(f"VERSIONINFO {key}: expected {value!r}, found {strings.get(key)!r}")
    if not strings.get("LegalCopyright", "").strip():
        faults.append("VERSIONINFO LegalCopyright is missing or empty")
    if fixed is None:
        faults.append("no VS_FIXEDFILEINFO")
        return
    wanted = version + ".0"
    for label, ms, ls in (("file", fixed.FileVersionMS, fixed.FileVersionLS),
                          ("product", fixed.ProductVersionMS, fixed.ProductVersionLS)):
        if quad(ms, ls) != wanted:
            faults.append(f"fixed {label} version: expected {wanted}, found {quad(ms, ls)}")
    if fixed.FileType != 1:  # VFT_APP
        faults.append(f"fixed file type: expected 1 (an application), found {fixed.FileType}")


def text_of(root, path, namespaces):
    element = root.find(path, namespaces)
    return None if element is None else (element.text or "").strip()


def check_manifest(pe, version, faults):
    found = manifests(pe)
    if [ident for ident, _ in found] != [1]:
        faults.append(f"expected one manifest with id 1, found ids {[i for i, _ in found]}")
        if not found:
            return
    try:
        root = ET.fromstring(found[0][1])
    except ET.ParseError as error:
        faults.append(f"the manifest is not well-formed XML: {error}")
        return
    ns = {"v1": ASM_V1, "v3": ASM_V3, "c": COMPAT, "w5": WS2005, "w16": WS2016}
    if root.tag != f"{{{ASM_V1}}}assembly" or root.get("manifestVersion") != "1.0":
        faults.append(f"manifest root: {root.tag} manifestVersion={root.get('manifestVersion')}")

    identity = root.find("v1:assemblyIdentity", ns)
    if identity is None or identity.get("version") != version + ".0":
        faults.append("assemblyIdentity missing or with another version")

    level = root.find("v3:trustInfo/v3:security/v3:requestedPrivileges/"
                      "v3:requestedExecutionLevel", ns)
    if level is None or level.get("level") != "asInvoker" or level.get("uiAccess") != "false":
        faults.append("requestedExecutionLevel is not asInvoker without uiAccess")

    ids = {e.get("Id") for e in root.findall("c:compatibility/c:application/c:supportedOS", ns)}
    for guid, name in SUPPORTED_OS.items():
        if guid not in ids:
            faults.append(f"supportedOS of {name} ({guid}) missing")
    for guid in sorted(ids - SUPPORTED_OS.keys()):
        faults.append(f"unexpected supportedOS {guid}")

    settings = "v3:application/v3:windowsSettings/"
    awareness = text_of(root, settings + "w16:dpiAwareness", ns)
    if awareness is None or [p.strip() for p in awareness.split(",")] != ["PerMonitorV2",
                                                                           "PerMonitor"]:
        faults.append(f"dpiAwareness: expected 'PerMonitorV2, PerMonitor', found {awareness!r}")
    if text_of(root, settings + "w5:dpiAware", ns) != "true/pm":
        faults.append("dpiAware (the fallback of systems before Windows 10 1703) is not true/pm")
    if text_of(root, settings + "w16:longPathAware", ns) != "true":
        faults.append("longPathAware is not true")

    controls = [
        e for e in root.findall("v1:dependency/v1:dependentAssembly/v1:assemblyIdentity", ns)
        if e.get("name") == "Microsoft.Windows.Common-Controls"
    ]
    if len(controls) != 1 or controls[0].get("version") != "6.0.0.0" or \
            controls[0].get("publicKeyToken") != "6595b64144ccf1df" or \
            controls[0].get("type") != "win32":
        faults.append("the Common Controls 6.0.0.0 dependency is missing or wrong")


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    program, version, publisher, description = argv[1:]
    pe = pefile.PE(program)
    faults = []
    if pe.FILE_HEADER.TimeDateStamp != 0:
        faults.append(f"the PE header carries a link time ({pe.FILE_HEADER.TimeDateStamp}): "
                      "two builds of one commit would differ")
    check_version(pe, version, publisher, description, faults)
    check_manifest(pe, version, faults)
    check_icons(pe, faults)
    for fault in faults:
        print(f"{program}: {fault}")
    if not faults:
        print(f"{program}: version {version}, manifest, version information and icons as "
              "expected")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
