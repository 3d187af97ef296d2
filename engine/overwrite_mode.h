#pragma once

// What a job does when the output file exists: ask first, overwrite it, or write to the first free
// "<name>_N" name. None is what the preferences give when no option is selected; it acts as
// Overwrite.
enum class OverwriteMode { None, Ask, Overwrite, Rename };
