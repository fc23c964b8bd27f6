#pragma once
// The program's own version data, built into every executable.
namespace brevandt {

inline constexpr const char* kProductName = "Brevandt XML-RPC Client";
inline constexpr const char* kProductVersion = "1.10";
inline constexpr const char* kFileVersion = "1.1.0.181";
inline constexpr const char* kFileDescription = "UTF-8 to WideString Conversion enabled.";
inline constexpr const char* kInternalName = "brevandt-xmlrpc";
inline constexpr const char* kOriginalFilename = "brevandt-xmlrpc.exe";
inline constexpr unsigned kTranslationLanguage = 0x0409;
inline constexpr unsigned kTranslationCodePage = 0x04E4;

}  // namespace brevandt
