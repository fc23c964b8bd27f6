// The version data every executable of the program carries in its ".brevandt_version"
// section, read back by TVerRes. Records: a zero-terminated path, a 16-bit little-endian
// length, the value (texts with their terminating zero); an empty path ends the table.
// A test checks that it reads back as the values of util/version_info.h.

#define BXVR_STR(path, len, text) path "\0" len text "\0"

extern "C" {
__attribute__((section(".brevandt_version"), used)) const char kBrevandtVersionData[] =
    "BXVR"
    "\\VarFileInfo\\Translation\0" "\x04\x00" "\x09\x04\xE4\x04"
    BXVR_STR("\\StringFileInfo\\040904E4\\ProductName", "\x18\x00", "Brevandt XML-RPC Client")
    BXVR_STR("\\StringFileInfo\\040904E4\\ProductVersion", "\x05\x00", "1.10")
    BXVR_STR("\\StringFileInfo\\040904E4\\FileVersion", "\x0A\x00", "1.1.0.181")
    BXVR_STR("\\StringFileInfo\\040904E4\\FileDescription", "\x28\x00",
             "UTF-8 to WideString Conversion enabled.")
    BXVR_STR("\\StringFileInfo\\040904E4\\InternalName", "\x10\x00", "brevandt-xmlrpc")
    BXVR_STR("\\StringFileInfo\\040904E4\\OriginalFilename", "\x14\x00", "brevandt-xmlrpc.exe")
    "\\StringFileInfo\\040904E4\\LegalTrademarks\0" "\x00\x00"
    "\\StringFileInfo\\040904E4\\Comments\0" "\x00\x00"
    "";
}
