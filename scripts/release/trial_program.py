"""A small Windows program: what the release program signs and verifies to prove its
Authenticode key before anything is built (signing).

A 64-bit PE image of 1 KiB: the headers and one code section that holds a return
instruction, laid out as the PE format asks (file alignment 512, section alignment 4096).
"""

import struct

dos_header = b"MZ" + bytes(58) + struct.pack("<I", 64)  # e_lfanew: the PE header at 64
coff_header = struct.pack(
    "<HHIIIHH",
    0x8664,  # machine: x86-64
    1,  # one section
    0, 0, 0,  # time stamp, symbol table, symbols
    240,  # the optional header's size (PE32+ with 16 data directories)
    0x0022,  # an executable image that handles addresses beyond 2 GiB
)
optional_header = (
    struct.pack("<HBBIIIII", 0x20B, 14, 0, 0x200, 0, 0, 0x1000, 0x1000)
    + struct.pack("<QII", 0x140000000, 0x1000, 0x200)  # image base, alignments
    + struct.pack("<HHHHHHI", 6, 0, 0, 0, 6, 0, 0)  # Windows Vista's versions
    + struct.pack("<IIIHH", 0x2000, 0x200, 0, 3, 0x8160)  # sizes, console, DLL flags
    + struct.pack("<QQQQII", 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    + bytes(16 * 8)  # the data directories, the certificate table's among them, empty
)
section_header = struct.pack(
    "<8sIIIIIIHHI", b".text", 1, 0x1000, 0x200, 0x200, 0, 0, 0, 0, 0x60000020
)
headers = dos_header + b"PE\0\0" + coff_header + optional_header + section_header
IMAGE = headers + bytes(0x200 - len(headers)) + b"\xc3" + bytes(0x1FF)
