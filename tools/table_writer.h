// Text-table writer: the 28 tables of archive 0x22 from readable text sources.
//
// A source holds one record a line (a trailing backslash continues a line, '#' starts a
// comment): a kind word, then fields "name=value". A value is an integer (decimal, 0x hex,
// negative), a comma-separated list of integers, a double-quoted UTF-8 string (stored as CP932;
// escapes \n \" \\ \xNN) or a list of strings. A field may be given more than once where the
// kind takes repeats (orbment lines, craft levels). Unknown kinds and fields are errors, so a
// typo never builds a silently different table. The record layouts are those of
// core/data_tables.h; sample/tables/README lists every kind and field.
#pragma once
#include "core/text_table.h"
#include <cstdint>
#include <string>
#include <vector>

// Builds table `table` (ETextTable) from source text; error gets "line N: why".
bool BuildTextTable(int table, const std::string& source, std::vector<uint8_t>& out,
                    std::string* error = nullptr);
bool BuildTextTableFile(int table, const std::string& path, std::vector<uint8_t>& out,
                        std::string* error = nullptr);
// The source file of a table inside a folder: "<folder>/<table name in lower case>.txt".
std::string TextTableSourcePath(const std::string& folder, int table);
// All 28 tables from a folder of sources; a table whose source is missing is an error.
bool BuildTextTables(const std::string& folder, std::vector<std::vector<uint8_t>>& out,
                     std::string* error = nullptr);
// The table number of a name ("ITEM", "t_chain"), -1 when none.
int FindTextTable(const std::string& name);
