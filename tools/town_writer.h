// The town services' data writers: the shop table and the books' text tables.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// "shop id=N kind=K [price=P] [goods=a,b,..] [rates=r0,..,r6] name=\"...\"" lines.
bool BuildShopTable(const std::string& source, std::vector<uint8_t>& out, std::string* error);
// "text \"...\" [\"...\"]" lines, one text each (\x02 ends a page).
bool BuildBookTable(const std::string& source, std::vector<uint8_t>& out, std::string* error);
