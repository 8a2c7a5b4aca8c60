// The sample tables, a party and a record of what the item code asked of the outside: sounds,
// system messages (as CP932 text) and the screens of the key items.
#pragma once
#include "core/chr_status.h"
#include "core/inventory.h"
#include "core/item_use.h"
#include "core/orbment.h"
#include "table_fixture.h"
#include <string>
#include <vector>

// Replaces the outside services of the item code with recorders, so a test can compare the
// sequence of calls as text. The helpers are static because the recorders capture nothing and have
// no fixture object to reach.
class ItemTest : public TablesTest {
  protected:
    void SetUp() override {
        // Runs first: the character setup below depends on the tables it loads.
        TablesTest::SetUp();
        Calls().clear();
        // Filled by position, so the recorders must stay in the order of the structure's members.
        g_ItemServices = {
            [](int n) {
                Calls().push_back("sound " + std::to_string(n));
                return true;
            },
            [](const char* text) { Calls().push_back(std::string("message ") + text); },
            [](DWORD id, int x, int y) { Log("picture", id, x, y); },
            [](int set) { Log("notebook", set); },
            [](int x, int y) { Log("cook", x, y); },
            [](int x, int y) { Log("fishbook", x, y); },
            [](DWORD id) { Log("areamap", id); },
            [](int item, int mode, float x, float y, int a, int b) {
                // The float position is cut to int so that it prints as 192, not 192.000000.
                Log("book", item, mode, int(x), int(y), a, b);
            },
            [] {
                Log("refresh");
                return true;
            },
            [] { return HasEvent(); },
            [] { Log("itemevent"); },
            [] { Log("capture"); },
        };
        // The flag is static and outlives a test, so it is reset here, like the call list.
        HasEvent() = false;
        // Covers characters outside the party too, with no weapon, empty level 1 orbment slots and
        // level 35 status.
        for (int c = 0; c < MAX_CHR_ID; ++c) {
            g_GameState.awEquip[c][0] = ITEM_NO_WEAPON;
            for (SOrbmentSlot& s : g_GameState.orbment[c])
                s = {0, 1};
            InitChrStatus(BYTE(c), 35, true);
        }
        SetParty({0, 1, 2});
    }
    void TearDown() override {
        ResetItemServices();
        TablesTest::TearDown();
    }
    static void SetParty(std::initializer_list<DWORD> ids) {
        // Emptied first, so a shorter party keeps no member of the previous one.
        for (DWORD& p : g_GameState.adwPartyOrder)
            p = PARTY_EMPTY;
        int i = 0;
        for (DWORD id : ids)
            g_GameState.adwPartyOrder[i++] = id;
    }
    static std::vector<std::string>& Calls() {
        static std::vector<std::string> v;
        return v;
    }
    static bool& HasEvent() {
        static bool b;
        return b;
    }
    // Appends each number after a blank: Log("cook", 200, 88) records "cook 200 88".
    template <typename... T> static void Log(const char* what, T... args) {
        std::string s = what;
        ((s += " " + std::to_string(args)), ...);
        Calls().push_back(s);
    }
    // The calls as one line each: "sound 3", "message ...", "picture 2359332 0 0".
    static std::string Joined() {
        std::string s;
        for (const std::string& c : Calls())
            s += c + "\n";
        return s;
    }
    static std::string Message(const std::string& cp932) { return "message " + cp932; }
    // The list alone, without worn pieces.
    static int Count(int item) { return GetItemCount(item, false); }
};
