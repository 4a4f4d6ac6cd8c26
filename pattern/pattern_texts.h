// The pattern store's own texts: the operation names its failure reports
// carry. The messages themselves belong to LumenError.
#pragma once

inline constexpr char kPatTextEntryDARFile[] = "PatEntryDARFile";
inline constexpr char kPatTextEntryDAR[] = "PatEntryDAR";
inline constexpr char kPatTextEntryDARMemory[] = "PatEntryDAR...";
inline constexpr char kPatTextBuildDAR[] = "PatBuildDAR";
inline constexpr char kPatTextRebuildDAR[] = "PatRebuildDAR";
// A path that could not be opened, and the number GetLastError gave.
inline constexpr char kPatTextOpenFailed[] = "%s -> %ld";
// A resource given by number rather than by name.
inline constexpr char kPatTextResourceNumber[] = "#%d";
inline constexpr char kPatTextEntryID[] = "PatEntryID(#%d)";
inline constexpr char kPatTextEntryName[] = "PatEntryName('%s')";
