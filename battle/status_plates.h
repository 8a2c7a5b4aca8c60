// The party's status plates in battle: four large plates along the bottom of the screen for
// party slots 0-3 (face by HP band, HP, EP and CP gauges with their numbers, condition icons)
// and small HP-only plates in the top right corner for the extra members of slots 4-7.
#pragma once
#include "battle/battle_unit.h"
#include <cstdint>

constexpr uint16_t PLATE_ACTIVE = 0x4;
constexpr uint16_t PLATE_LARGE = 0x1;
constexpr uint16_t PLATE_SMALL = 0x2;
constexpr int STATUS_PLATES = 8;
// Cells of the HUD texture (texels x, y): the digits 0-9 (8 x 16 each, in a row) and the HP, EP
// and CP labels (16 x 16 each, in a row).
constexpr int PLATE_DIGIT_CELL[2] = {80, 128};
constexpr int PLATE_LABEL_CELL[2] = {160, 128};

// A value animating toward its target over 500 ms.
struct CPlateBar {
    float fValue = 0;
    float fFrom = 0;
    DWORD dwTarget = 0;
    DWORD dwMax = 0;
    float fTime = 0;
    void Start(DWORD from, DWORD to, DWORD max);
    void Update(float ms);
    DWORD Shown() const { return static_cast<DWORD>(fValue + 0.5f); }
};

struct CBtStatusPlate {
    int16_t anPos[2] = {0, 0};
    CPlateBar aBar[3]; // HP, EP, CP
    SBtObjWork* pUnit = nullptr;
    int nIndex = 0;
    uint16_t wMode = 0;
};

extern CBtStatusPlate g_BtStatusPlate[STATUS_PLATES];
extern int g_nPlateSelect;
extern int g_nPlateValue1;
extern int g_nPlateValue2;

void InitStatusPlates();
void OpenStatusPlates();
void CloseStatusPlates();
void SetStatusPlate(SBtObjWork* unit, int index, uint16_t mode);
void UpdateStatusPlate(float stepMs);
void DrawStatusPlate();
// The large plates' condition icons (at x + 90, y + 10): drawn after the S-break buttons, which
// stand over that part of the plate.
void DrawStatusPlateConditions();
void RebuildStatusPlate();
void SetPlateSelect(int n);
void SetPlateValue1(int v);
void SetPlateValue2(int v);
// A gauge of the unit's plate animates from one value to another (kind 0 HP, 1 EP, 2 CP).
void AnimatePlateGauge(const SBtObjWork* unit, int kind, DWORD from, DWORD to, DWORD max);
// The face cell of a unit by its HP band: 0 from 60 % of HP max, 1 from 30 %, 2 below, 3 down.
int GetHpBand(const SBtObjWork* unit);
// The colour of a plate number: kind 0 HP, 1 EP, 2 CP.
DWORD PlateNumberColour(int kind, DWORD shown, DWORD max);
