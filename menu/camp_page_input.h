// The camp menu's pages that take their input inside the menu's own loop besides the status,
// item and options pages: equipment, orbment, formation and system. Each has an opener, a
// closer and a step that the loop runs with the focus window and its input result.
#pragma once
#include "ui/list_window.h"

// The menu's focus (camp_menu.cpp): the window that takes the keys this pass.
CListWindow* CampFocus();
void CampFocusBand();
void CampFocusWindow(CListWindow* w);

// The steps return -1 to go on, 4 (CAMP_CLOSED) for a cancel with nothing to cancel, and the
// system page 1, 2 or 3 to end the menu.
void OpenCampEquipPage(bool decidedByKey);
void CloseCampEquipPage(bool keepShared);
int StepCampEquipPage(CListWindow* focus, int result);

void OpenCampOrbmentPage(bool decidedByKey);
void CloseCampOrbmentPage();
int StepCampOrbmentPage(CListWindow* focus, int result);

void OpenCampFormationPage(bool decidedByKey);
void CloseCampFormationPage();
int StepCampFormationPage(CListWindow* focus, int result);
// True while the S-craft choice is open: the pointer does not move the focus.
bool CampFocusLocked();

void OpenCampSystemPage(bool decidedByKey);
void CloseCampSystemPage();
int StepCampSystemPage(CListWindow* focus, int result);
