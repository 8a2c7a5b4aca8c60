// Scripted answers of the title screen for headless runs and tests: KT4_STUB_TITLE ("1,0,2")
// or SetTitleMenuResults give the title's results without a screen (0 show again, 1 play,
// 2 leave); KT4_STUB_TITLE_MESSAGE shows a message balloon once before the first title.
#pragma once

void SetTitleMenuResults(const int* results, int count);
// True with the next scripted result in *result; false when the title is not scripted.
bool TakeScriptedTitleResult(int* result);
// KT4_STUB_TITLE_MESSAGE (UTF-8 message markup): a balloon shown once before the first title.
void ShowStubTitleMessage();
