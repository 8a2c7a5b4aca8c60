// The script object's buffers across restarts.
#include "script/pending.h"
#include <gtest/gtest.h>

TEST(ScriptObject, InitAgainKeepsItsBuffersAndFreeReleasesThem) {
    CScript s;
    ASSERT_TRUE(s.Init());
    BYTE* first[8];
    for (int i = 0; i < 8; ++i) {
        ASSERT_NE(s.m_pBuffer[i], nullptr);
        first[i] = s.m_pBuffer[i];
        s.m_pBuffer[i][SCRIPT_BUFFER_SIZE - 1] = 0x5A; // the whole buffer is ours
    }
    s.m_bReturnToTitle = 1;
    ASSERT_TRUE(s.Init()); // the restart after a battle
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(s.m_pBuffer[i], first[i]) << "buffer " << i;
    EXPECT_EQ(s.m_bReturnToTitle, 0);
    s.FreeBuffers();
    for (BYTE* b : s.m_pBuffer)
        EXPECT_EQ(b, nullptr);
    s.FreeBuffers(); // twice is harmless
}
