/*
 * Applies the effects of consumables and field arts to a character's status and sends key items to
 * the screen they open. UseItem and UseMagicInField run every check that can refuse first, then
 * take the price (one item, or EP), and then pass both effect codes to ApplyItemEffect, so a
 * refused use costs nothing. UseKeyItem and UseItemScript choose by item kind between UseItem and
 * a hook of g_ItemServices. The hooks are modal or run their own screens, so the order of effect,
 * sound and message is what the player sees.
 */
#include "core/item_use.h"
#include "core/chr_status.h"
#include "core/data_tables.h"
#include "core/inventory.h"
#include "core/orbment.h"
#include "script/pending.h"
#include <cstdio>
#include <cstring>

namespace {

const char* const kHealLine = "%c%8sのＨＰを、%4d回復した。";

const char* NameOf(const SChrStatus* st) {
    const char* n = GetNameStr(st->wChrNo, 0);
    return n ? n : "";
}

// The whole party's heal: one line per member 0-14, healed or not; nothing for none or more
// than four.
void HealParty(WORD value) {
    // The buffer must start empty, because each line is appended at strlen(text).
    char text[256] = "";
    int lines = 0;
    bool tooMany = false;
    for (int m = 0; m < GetPartyCount(); ++m) {
        int c = GetPartyMember(m);
        SChrStatus* st = GetChrStatus(c);
        if (c < 0 || c > 14 || !st) continue;
        DWORD before = st->dwHp;
        // A member at 0 HP or at full HP is not healed but still gets a line, which then reads 0
        // because dwHp did not change.
        if (st->dwHp != 0 && st->dwHp < st->dwHpMax) ChrAddHP(st, value);
        // The loop goes on past the fourth line because the healing happens here as well. With
        // five members all five are healed, but neither sound nor message follows.
        if (++lines > 4) {
            tooMany = true;
            continue;
        }
        // Each append is bounded by the space left, so long names shorten the text instead of
        // running past the 256 bytes.
        size_t len = std::strlen(text);
        std::snprintf(text + len, sizeof text - len, "%s", lines > 1 ? "\n" : "");
        len = std::strlen(text);
        std::snprintf(text + len, sizeof text - len, kHealLine, ITEM_MSG_CODE, NameOf(st),
                      static_cast<int>(st->dwHp - before));
    }
    if (lines == 0 || tooMany) return;
    g_ItemServices.playSound(SE_HEAL);
    g_ItemServices.showMessage(text);
}

bool HasEffect(BYTE code, BYTE effect1, BYTE effect2) {
    return effect1 == code || effect2 == code;
}

// Why a single target cannot take the effects (down without the flag, a heal on full HP, a
// charge on full EP).
bool Refuses(const SChrStatus* st, BYTE flags, BYTE e1, BYTE e2, bool fullHpOk) {
    if (IsChrDown(st) && !(flags & ITEM_FLAG_ON_DOWN)) return true;
    // fullHpOk is set for kind 19, so a dish can be eaten at full HP and still reach LearnRecipe.
    // One failing effect refuses the whole use, even if the other effect would have worked.
    if (HasEffect(EFFECT_HP, e1, e2) && st->dwHp >= st->dwHpMax && !fullHpOk) return true;
    if (HasEffect(EFFECT_EP, e1, e2) && st->wEp >= st->wEpMax) return true;
    return false;
}

} // namespace

// With wholeParty only the two HP codes do anything and st is not read, so it may be null. For a
// single target, codes without a case, such as an empty second effect, are ignored.
void ApplyItemEffect(SChrStatus* st, BYTE code, WORD value1, WORD value2, bool wholeParty) {
    if (wholeParty) {
        if (code == EFFECT_HP || code == EFFECT_REVIVE_HP) HealParty(value1);
        return;
    }
    if (!st) return;
    switch (code) {
    case EFFECT_REVIVE:
        st->dwStatus &= ~CHR_STATUS_DOWN;
        break;
    case EFFECT_REVIVE_HP:
        // The down bit is cleared before the fall-through, so the heal below works on a character
        // who is already up.
        st->dwStatus &= ~CHR_STATUS_DOWN;
        [[fallthrough]];
    case EFFECT_HP: {
        DWORD before = st->dwHp;
        ChrAddHP(st, value1);
        g_ItemServices.playSound(SE_HEAL);
        // The message reports the change in dwHp and not value1, so a heal cut short by the
        // maximum shows the smaller number.
        ShowItemMessage(kHealLine, ITEM_MSG_CODE, NameOf(st), static_cast<int>(st->dwHp - before));
        break;
    }
    case EFFECT_EP: {
        WORD before = st->wEp;
        ChrAddEP(st, value1);
        g_ItemServices.playSound(SE_HEAL);
        ShowItemMessage("%dＥＰをチャージした。", st->wEp - before);
        break;
    }
    case EFFECT_CP: {
        WORD added = ChrAddCP(st, value1);
        g_ItemServices.playSound(SE_HEAL);
        ShowItemMessage("%dＣＰが上昇した。", added);
        break;
    }
    default:
        break;
    }
    (void)value2;
}

bool UseItem(int item, SChrStatus* st) {
    const SItemData* it = GetItemData(item);
    // RemoveItem stands last in the chain on purpose: it runs only when nothing else refuses, and
    // its own failure (no copy in the list) refuses the use as well.
    if (!it || !st || Refuses(st, it->flags, it->effect1, it->effect2, it->kind == 19) ||
        !RemoveItem(item, 1)) {
        g_ItemServices.playSound(SE_REFUSE);
        return false;
    }
    // stat[0] and stat[1] belong to the first effect, stat[2] to the second.
    const WORD v1 = static_cast<WORD>(it->stat[0]), v2 = static_cast<WORD>(it->stat[1]);
    const WORD v3 = static_cast<WORD>(it->stat[2]);
    const BYTE e2 = it->effect2;
    ApplyItemEffect(st, it->effect1, v1, v2, false);
    ApplyItemEffect(st, e2, v3, v3, false);
    LearnRecipe(item);
    return true;
}

// Eating a dish teaches each recipe whose result it is, provided the recipe book is in the item
// list. The loop does not stop at the first match, and recipes already learned are skipped, so a
// second helping reports nothing.
void LearnRecipe(int item) {
    const SItemData* it = GetItemData(item);
    if (!it || it->kind != 19 || FindItem(RECIPE_BOOK_ITEM) < 0) return;
    for (int r = 0; r < RECIPE_COUNT; ++r) {
        const SCookData* cook = GetCookData(r);
        if (!cook || cook->item != item || IsRecipeLearned(static_cast<WORD>(r))) continue;
        SetRecipeLearned(static_cast<WORD>(r));
        g_ItemServices.captureScene();
        g_ItemServices.playSound(SE_RECIPE);
        const char* name = GetCookName(r);
        ShowItemMessage("『%s』のレシピを覚えた。", name ? name : "");
    }
}

// slotLevel decides the reaction here: 0 does nothing, any other value lets a waiting item event
// run, and only 1 prints the message when there is no event.
void ShowNothingHappened(const SItemData* item) {
    if (!item || item->slotLevel == 0) return;
    if (g_ItemServices.hasItemEvent())
        g_ItemServices.runItemEvent();
    else if (item->slotLevel == 1)
        ShowItemMessage("何も起こらなかった……");
}

// False means an unknown item or a refused consumable. Other kinds return true even if nothing was
// opened. The item number is stored in dwLastItem before the lookup, so it is recorded in either
// case.
bool UseKeyItem(int item, int chr) {
    g_GameState.dwLastItem = static_cast<DWORD>(item);
    const SItemData* it = GetItemData(item);
    if (!it) return false;
    SItemServices& s = g_ItemServices;
    switch (it->kind) {
    case 14:
    case 19:
        return UseItem(item, GetChrStatus(chr));
    case 15:
        if (item == 897) s.showPicture(0x240092, 0, 0);
        ShowNothingHappened(it);
        return true;
    case 16:
        switch (item) {
        case 856:
            s.showPicture(0x240024, 0, 0);
            break;
        case 859:
            s.showPicture(0x24001F, 190, 100);
            break;
        case 860:
            s.showPicture(0x240022, 190, 100);
            break;
        case 861:
            s.showPicture(0x240023, 190, 100);
            break;
        case 1050:
            s.showPicture(0x240091, 0, 0);
            break;
        case 1051:
            s.showPicture(0x240092, 0, 0);
            break;
        default:
            break;
        }
        return true;
    case 21:
        switch (item) {
        case 520:
            s.openNotebook(0);
            break;
        case 522:
            s.openNotebook(1);
            break;
        case 525:
            s.runCookMenu(200, 88);
            break;
        case 526:
            s.runFishBook(155, 48);
            break;
        case 855:
            s.showPicture(0x240026, 0, 0);
            break;
        case 857:
            s.showPicture(0x240025, 0, 0);
            break;
        case 858:
            s.showPicture(0x24002E, 0, 0);
            break;
        case 867:
            s.showPicture(0x2400A0, 0, 0);
            break;
        case 863:
            s.showAreaMap(0x240021);
            break;
        default:
            s.readBook(item, 1, 192, 40, 50, 14);
            break;
        }
        return true;
    default:
        return true;
    }
}

bool UseItemScript(int item, int chr) {
    const SItemData* it = GetItemData(item);
    if (!it) return false;
    if (it->kind == 14 || it->kind == 19) return UseItem(item, GetChrStatus(chr));
    if (it->kind != 21) return false;
    // These items are not opened from a script; false tells the caller that nothing was shown.
    if (item == 520 || item == 525 || item == 526 || (item >= 855 && item <= 861) || item == 863)
        return false;
    g_ItemServices.refreshMenuScreen();
    g_ItemServices.readBook(item, 0, 112, 40, 50, 14);
    return true;
}

bool UseMagicInField(int art, int caster, int target) {
    const SMagicData* m = GetMagicData(art);
    SChrStatus* from = GetChrStatus(caster);
    // TARGET_PARTY is -1 and no character number, so it is not looked up. The null target that
    // results skips the Refuses test, and ApplyItemEffect does not read it for a party.
    SChrStatus* to = target == TARGET_PARTY ? nullptr : GetChrStatus(target);
    if (!m || !from || (target != TARGET_PARTY && !to) ||
        (to && Refuses(to, m->flags, m->effect1, m->effect2, false))) {
        g_ItemServices.playSound(SE_REFUSE);
        return false;
    }
    // An art is never cast on EP the caster does not have.
    int cost = CalcArtEpCost(caster, m->epCost);
    // Having exactly the cost is enough: at a cost of 30, a caster with 30 EP casts and one with
    // 29 is refused.
    if (from->wEp < cost) {
        g_ItemServices.playSound(SE_REFUSE);
        return false;
    }
    ChrSubEP(from, static_cast<WORD>(cost));
    const bool party = target == TARGET_PARTY;
    ApplyItemEffect(to, m->effect1, m->effect1Value[0], m->effect1Value[1], party);
    ApplyItemEffect(to, m->effect2, m->effect2Value[0], m->effect2Value[1], party);
    return true;
}
