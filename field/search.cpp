/*
 * Picks what the party can interact with by proximity: the nearest talkable character or scenario
 * trigger for the player, and the nearest monster symbol for the party. Both searches scan the
 * character records, skip those whose flags or actor rule them out, and return an index or
 * TALK_NONE without changing any state.
 */
#include "field/search.h"
#include "core/main_loop.h"
#include "core/orbment.h"
#include "field/ground_contact.h"
#include "script/pending.h"
#include "script/scenario.h"
#include <cstddef>
#include <cmath>
#include <cstring>

namespace {

// Copies the bytes because a trigger record in the script image need not be aligned for a 32-bit
// read.
int32_t Read32(const BYTE* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

SActorRecord* PlayerActor() {
    return g_pPlayerActor ? g_pPlayerActor : GetChrActor(0);
}

} // namespace

int SearchActionTarget() {
    SActorRecord* p = PlayerActor();
    if (!p) return TALK_NONE;
    const float R = p->fRadius;
    float bestChr = 999999.0f;
    int chr = TALK_NONE;
    for (int i = 0; i < MAX_CHR; ++i) {
        const SChrRecord& c = g_GameState.chr[i];
        if (!(c.wFlags & CHR_FLAG_TALK) || c.wTalkScript == 0xFFFF || c.wTalkFunction == 0xFFFF)
            continue;
        const SActorRecord* a = GetChrActor(i);
        if (!a || a == p || (a->wFlags & (ACTOR_FLAG_NO_SEARCH | ACTOR_FLAG_HIDDEN))) continue;
        const float d = GetActorDistance(p, a);
        // With a player radius of 0.3 and a character radius of 0.4, reach is anything under 1.0.
        // The strict comparison keeps the lower index on a tie.
        if (d < bestChr && d < 2.0f * R + a->fRadius) bestChr = d, chr = i;
    }

    float bestTrigger = 999999.0f;
    int trigger = -1;
    const BYTE* header = g_Script.m_pHeader;
    const BYTE* triggers = g_Script.m_pActorTriggers;
    if (header && triggers) {
        const int count = reinterpret_cast<const SScpHeader*>(header)->wTriggerCount;
        for (int n = 0; n < count; ++n) {
            const BYTE* t = triggers + size_t(n) * SCP_TRIGGER_SIZE;
            if (t[SCP_TRIGGER_FLAGS] & 0x1) continue;
            const BYTE* pos = t + offsetof(SScpActorTrigger, anPos);
            // Script positions and radii are in thousandths of a world unit, so 1500 is 1.5.
            const float dx = p->vPos[0] - Read32(pos) * 0.001f;
            const float dy = p->vPos[1] - Read32(pos + 4) * 0.001f;
            const float dz = p->vPos[2] - Read32(pos + 8) * 0.001f;
            const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (d < bestTrigger && d < R + Read32(t + 12) * 0.001f) bestTrigger = d, trigger = n;
        }
    }
    // A trigger must be strictly nearer than the best character; on equal distance the character
    // wins.
    if (trigger >= 0 && bestTrigger < bestChr) return 128 + trigger;
    return chr;
}

int SearchEncountSymbol() {
    if (PartyHasQuartz(QUARTZ_NO_ENCOUNTER, nullptr)) return TALK_NONE;
    SActorRecord* first = g_pPlayerActor ? g_pPlayerActor : &g_GameState.actor[0];
    // The party is read as MAX_PARTY consecutive actors from the first, so a start beyond
    // MAX_ACTOR - MAX_PARTY would run past the array.
    const ptrdiff_t at = first - g_GameState.actor;
    if (at < 0 || at > MAX_ACTOR - MAX_PARTY) return TALK_NONE;
    float best = 0.0f;
    int symbol = TALK_NONE;
    bool any = false;
    for (int i = 0; i < MAX_CHR; ++i) {
        const SChrRecord& c = g_GameState.chr[i];
        if ((c.wFlags & CHR_FLAG_FREE) || !(c.wFlags & CHR_FLAG_SYMBOL) || c.byZoneMark) continue;
        const SActorRecord* s = GetChrActor(i);
        if (!s || (s->wFlags & (ACTOR_FLAG_HIDDEN | ACTOR_FLAG_NO_SEARCH))) continue;
        for (int k = 0; k < MAX_PARTY; ++k) {
            const SActorRecord* m = first + k;
            if (m->wFlags & ACTOR_FLAG_HIDDEN) continue;
            const float d = GetActorDistance(m, s);
            // The any flag lets the first pair set best, whose initial 0 would otherwise beat
            // every distance.
            if (!any || d < best) best = d, symbol = i, any = true;
        }
    }
    // Contact is a fixed distance below 1.0 from whichever visible member is nearest; the actors'
    // radii are not added here.
    return any && best < 1.0f ? symbol : TALK_NONE;
}
