// The sample battle's members (sample/battle), for the sample step and the tests' fixtures.
#pragma once
#include <string>

bool AddBattleSampleMembers(const std::string& sampleDir, std::string* why);
