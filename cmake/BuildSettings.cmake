# Every build-time value of the program. The publisher overrides them with
# -DVELTRO_...; nothing else in the tree spells these values.
set(VELTRO_BUILD_BRAND_BYTES "0xc7,0xe0,0xba,0xcc,0x2f,0xb7,0xc9,0xb7,0xc9,0xd3,0xa5"
    CACHE STRING "Build brand as GBK bytes (21 spaces = generic build)")
set(VELTRO_BUILD_BRAND_TEXT "青禾/飞飞鹰" CACHE STRING "Build brand as UTF-8, for display")
set(VELTRO_TRAILER_KEY "Q7vT!x2M" CACHE STRING "Update-file trailer key (8 ASCII bytes)")
set(VELTRO_SUM_SEED "0x5A3C96E1" CACHE STRING "Seed of the scrambled data checksum")
set(VELTRO_GUARD1 "0x5AA5C33C" CACHE STRING "First value of the command guard pair")
set(VELTRO_GUARD2 "0x0416B500" CACHE STRING "Second value of the command guard pair")
set(VELTRO_TOOL_VERSION "100" CACHE STRING "Tool version")
set(VELTRO_VERSION_SERVER_HOST_A "update-a.veltro.invalid" CACHE STRING "Version server, row A")
set(VELTRO_VERSION_SERVER_HOST_B "update-b.veltro.invalid" CACHE STRING "Version server, row B")
set(VELTRO_VERSION_SERVER_HOST_C "update-c.veltro.invalid" CACHE STRING "Version server, row C")
set(VELTRO_VERSION_SERVER_HOST_D "update-d.veltro.invalid" CACHE STRING "Version server, row D")
set(VELTRO_VERSION_SERVER_HOST_E "update-e.veltro.invalid" CACHE STRING "Version server, row E")
set(VELTRO_HID_WAIT_MS "5000" CACHE STRING "Bound of every HID report wait, in ms")
set(VELTRO_ERASE_ALLOWANCE_MS_PER_SECTOR "400" CACHE STRING
    "Extra wait for an erase's reply, per 4096-byte sector erased, in ms")
set(VELTRO_PROGRAM_ALLOWANCE_MS_PER_BLOCK "3" CACHE STRING
    "Extra wait for a write's reply, per 256-byte block programmed, in ms")
set(VELTRO_UNPACK_SIZE_CAP_MIB "4096" CACHE STRING
    "Most disk space an unpacked package may take, in MiB (less when the disk has less free)")
set(VELTRO_UNPACK_ENTRY_CAP "100000" CACHE STRING
    "Most files, folders and links an unpacked package may hold")

string(LENGTH "${VELTRO_TRAILER_KEY}" _key_len)
if(NOT _key_len EQUAL 8)
  message(FATAL_ERROR "VELTRO_TRAILER_KEY must be 8 bytes")
endif()

set(VELTRO_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${VELTRO_GENERATED_DIR}/build_settings.h @ONLY)
