// The party follow trail: a ring of the leader's past positions with time stamps; follower n takes
// the point the leader passed n x delay ms ago, the delay depending on the party size.
#pragma once
#include "core/game_state.h"

constexpr int TRAIL_POINTS = 2048;
constexpr int TRAIL_START = 224;

struct STrailPoint {
    float vPos[3];
    float vInterp[3]; // written by GetFollowerPos
    DWORD dwTime;     // ms of the trail clock
    float fDirection;
    float fSpeed;
};

class CFollowTrail {
  public:
    STrailPoint m_Points[TRAIL_POINTS];
    int m_nNext; // the point the next push fills; the newest is the one before it

    void ResetTo(SChrRecord* mover);
    void ResetToLeader();
    void Push(SChrRecord* chr);
    STrailPoint* GetFollowerPos(int n);
};
extern CFollowTrail g_FollowTrail;

// The follower delay in ms for a party of count members.
float GetFollowDelay(int count);

void InitFollowTrail();
