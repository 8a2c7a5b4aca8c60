// Tutorial battles 16-19: their preset AT order and CP, the help topics they mark, and the help
// pages (phase 46) that pause the battle once per topic and game, with the pointing sprite, the
// marked screen areas and icons beside the text.
#pragma once
#include "battle/battle_unit.h"
#include "platform/wintypes.h"

constexpr WORD TUTORIAL_AT_BAR = 0x01;
constexpr WORD TUTORIAL_ATTACK = 0x02;
constexpr WORD TUTORIAL_AT_BONUS = 0x04;
constexpr WORD TUTORIAL_ARTS = 0x08;
constexpr WORD TUTORIAL_CRAFTS = 0x10;
constexpr WORD TUTORIAL_SBREAK = 0x20;
constexpr WORD TUTORIAL_GUEST = 0x40;
constexpr WORD TUTORIAL_CHAIN_1 = 0x80;
constexpr WORD TUTORIAL_CHAIN_2 = 0x100;
constexpr int TUTORIAL_FRAME_PICTURE = 0x24006a;

// At battle set-up: the topics, AT delays and CP of battles 16-19, the guest topic of any battle.
void SetupTutorialBattle();
bool TutorialPending(WORD bit);
void StartTutorialHelp(WORD bit);
void TutorialHelpPhase();
void EndTutorialHelp();
// While the S-break topic is pending a party unit's first CP gain fills its gauge to 100.
void TutorialCPFloor(SBtObjWork* unit, WORD* amount);

// The text of a topic's page (markup filled in), null past its last page; pages counts them.
const char* TutorialPageText(WORD bit, int page, int* pages);
