// Key-frame tracks of the model frames, cross-fades between poses and the frame matrices.
#include "core/frame_timer.h"
#include "render/obj_file.h"
#include "render/vec_math.h"
#include <algorithm>

namespace {

// t truncated to a key time; NaN and negative times are 0, huge ones the last time there is.
uint32_t KeyTime(float t) {
    // Negated so that NaN, which fails the comparison, takes this return as well.
    if (!(t > 0.f)) return 0;
    // 4294967040 is the largest float below 2^32; converting anything larger to uint32_t would be
    // undefined.
    return t >= 4294967040.f ? 0xFFFFFF00u : (uint32_t)t;
}

// Key i with the greatest time <= T, found from the time index; T lies strictly between the
// first and the last key time.
template <class K>
size_t FindKey(const std::vector<K>& keys, const std::vector<uint32_t>& index, uint32_t T) {
    if (index.empty()) { // a track too long for an index: binary search, the same key
        auto it = std::upper_bound(keys.begin(), keys.end(), T,
                                   [](uint32_t t, const K& k) { return t < k.dwTime; });
        size_t i = (size_t)(it - keys.begin());
        i = i ? i - 1 : 0;
        return i + 1 < keys.size() ? i : (keys.size() >= 2 ? keys.size() - 2 : 0);
    }
    // Entry k names the first key at or after the end of its step, so the search starts there and
    // walks back. With a step of 20 and keys at 0, 30 and 50, T = 35 gives k = 1 and entry 2, and
    // one step back reaches the key at 30.
    size_t k = T / ANIM_INDEX_STEP;
    size_t n = (k < index.size() ? index[k] : keys.size() - 1) + 1;
    if (n > keys.size()) n = keys.size();
    size_t i = n - 1;
    while (i > 0 && keys[i].dwTime > T)
        --i;
    // Callers read keys[i + 1], so the last key is not a valid result; the one before it is
    // returned.
    if (i + 1 >= keys.size()) i = keys.size() >= 2 ? keys.size() - 2 : 0;
    return i;
}

// Needs i + 1 to be a valid key. t is used untruncated here, so a pose moves on between whole time
// units: keys at 30 and 50 with t = 35.5 give 0.275. Keys sharing a time give 0 instead of a
// division by zero.
template <class K> float KeyFraction(const std::vector<K>& keys, size_t i, float t) {
    uint32_t t0 = keys[i].dwTime, t1 = keys[i + 1].dwTime;
    return t1 == t0 ? 0.f : (t - (float)t0) / (float)(t1 - t0);
}

// Samples one vector track: none for an empty track, the end key outside the key range, otherwise
// a linear mix of the two keys around t. The clamps also give FindKey the strict range it relies
// on.
D3DXVECTOR3 VecAt(const std::vector<SAnimVecKey>& keys, const std::vector<uint32_t>& index, float t,
                  const D3DXVECTOR3& none) {
    if (keys.empty()) return none;
    uint32_t T = KeyTime(t);
    if (T <= keys.front().dwTime) return keys.front().v;
    if (T >= keys.back().dwTime) return keys.back().v;
    size_t i = FindKey(keys, index, T);
    float s = KeyFraction(keys, i, t);
    return keys[i].v + (keys[i + 1].v - keys[i].v) * s;
}

std::vector<uint32_t> BuildIndex(const std::vector<uint32_t>& times) {
    std::vector<uint32_t> index;
    // An index covers 20 time units an entry; a damaged image's huge last time gets none rather
    // than gigabytes of it (the lookup then searches the keys).
    if (times.empty() || times.back() / ANIM_INDEX_STEP >= ANIM_INDEX_LIMIT) return index;
    index.resize(times.back() / ANIM_INDEX_STEP + 1);
    // key is kept between entries because the times ascend, which makes the whole build a single
    // pass.
    size_t key = 0;
    for (size_t k = 0; k < index.size(); ++k) {
        uint64_t limit = (uint64_t)ANIM_INDEX_STEP * (k + 1);
        while (key < times.size() && times[key] < limit)
            ++key;
        index[k] = (uint32_t)(key < times.size() ? key : times.size() - 1);
    }
    return index;
}

template <class K> std::vector<uint32_t> TimesOf(const std::vector<K>& keys) {
    std::vector<uint32_t> t(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        t[i] = keys[i].dwTime;
    return t;
}

} // namespace

CObjAnim::CObjAnim() {
    D3DXMatrixIdentity(&mRotation);
}

void CObjAnim::Free() {
    pos.clear(), rot.clear(), scale.clear(), matrix.clear();
    posIndex.clear(), rotIndex.clear(), scaleIndex.clear();
}

void CObjAnim::Prepare(BYTE) {
    // Resampling to one key per time unit is asked for by no caller and is not provided.
    adwTime[ANIM_POS_FIRST] = pos.empty() ? 0 : pos.front().dwTime;
    adwTime[ANIM_POS_LAST] = pos.empty() ? 0 : pos.back().dwTime;
    adwTime[ANIM_ROT_FIRST] = rot.empty() ? 0 : rot.front().dwTime;
    adwTime[ANIM_ROT_LAST] = rot.empty() ? 0 : rot.back().dwTime;
    adwTime[ANIM_SCALE_FIRST] = scale.empty() ? 0 : scale.front().dwTime;
    adwTime[ANIM_SCALE_LAST] = scale.empty() ? 0 : scale.back().dwTime;
    // Update and UpdateMatrix pose the frame from its tracks only when this flag is set; otherwise
    // they use mLocal. The flag is added here but not cleared for empty tracks.
    if (!pos.empty() || !rot.empty() || !scale.empty()) byFlags |= ANIM_FLAG_KEYS;
}

void CObjAnim::MakeIndex() {
    adwTime[ANIM_POS_LAST] = pos.empty() ? 0 : pos.back().dwTime;
    adwTime[ANIM_ROT_LAST] = rot.empty() ? 0 : rot.back().dwTime;
    adwTime[ANIM_SCALE_LAST] = scale.empty() ? 0 : scale.back().dwTime;
    posIndex = BuildIndex(TimesOf(pos));
    rotIndex = BuildIndex(TimesOf(rot));
    scaleIndex = BuildIndex(TimesOf(scale));
}

D3DXVECTOR3 CObjAnim::PositionAt(float t) const {
    return VecAt(pos, posIndex, t, D3DXVECTOR3(0, 0, 0));
}

D3DXVECTOR3 CObjAnim::ScaleAt(float t) const {
    return VecAt(scale, scaleIndex, t, D3DXVECTOR3(1, 1, 1));
}

D3DXQUATERNION CObjAnim::RotationAt(float t) const {
    if (rot.empty()) return D3DXQUATERNION(0, 0, 0, 1);
    uint32_t T = KeyTime(t);
    if (T <= rot.front().dwTime) return rot.front().q;
    if (T >= rot.back().dwTime) return rot.back().q;
    size_t i = FindKey(rot, rotIndex, T);
    float s = KeyFraction(rot, i, t);
    D3DXQUATERNION q;
    D3DXQuaternionSlerp(&q, &rot[i].q, &rot[i + 1].q, s);
    return q;
}

// Prepends the translation to m. The value after blending is kept in vLastPos, so that SetTime can
// start the next fade from the pose last produced.
void CObjAnim::GetTranslation(float t, D3DXMATRIX* m) {
    D3DXVECTOR3 v = PositionAt(t);
    if (fBlend != 0.f) v = vStartPos + (v - vStartPos) * fBlend;
    vLastPos = v;
    D3DXMATRIX tr;
    D3DXMatrixTranslation(&tr, v.x, v.y, v.z);
    D3DXMatrixMultiply(m, &tr, m);
}

void CObjAnim::GetRotation(float t, D3DXMATRIX* m) {
    D3DXQUATERNION q = RotationAt(t);
    if (fBlend != 0.f) {
        D3DXQUATERNION b;
        D3DXQuaternionSlerp(&b, &qStart, &q, fBlend);
        q = b;
    }
    qLast = q;
    D3DXMatrixRotationQuaternion(&mRotation, &q);
    D3DXMatrixMultiply(m, &mRotation, m);
}

void CObjAnim::GetScale(float t, D3DXMATRIX* m) {
    D3DXVECTOR3 v = ScaleAt(t);
    if (fBlend != 0.f) v = vStartScale + (v - vStartScale) * fBlend;
    vLastScale = v;
    D3DXMATRIX sc;
    D3DXMatrixScaling(&sc, v.x, v.y, v.z);
    D3DXMatrixMultiply(m, &sc, m);
}

// Advances a running fade by ms, then builds the pose. Every call counts: with a duration of 200
// and steps of 50, fBlend goes 0.25, 0.5, 0.75 and the fourth call ends the fade.
void CObjAnim::GetMatrix(float t, D3DXMATRIX* out, float ms) {
    if (fBlendDuration != 0.f) {
        fBlendElapsed += ms;
        fBlend = fBlendElapsed / fBlendDuration;
        if (fBlend >= 1.f) fBlend = fBlendElapsed = fBlendDuration = 0.f;
    }
    D3DXMatrixIdentity(out);
    // Each getter multiplies on the left, so this order yields scale times rotation times
    // translation, and a row vector is scaled first and moved last. Reordering the calls changes
    // the pose.
    GetTranslation(t, out);
    GetRotation(t, out);
    GetScale(t, out);
}

// Starts a cross-fade of ms length from the last pose returned, even if that pose was itself
// mid-fade. A length of 0 switches fading off, since GetMatrix tests fBlendDuration.
void CObjAnim::SetTime(float ms) {
    fBlend = fBlendElapsed = 0.f;
    fBlendDuration = ms;
    vStartPos = vLastPos;
    qStart = qLast;
    vStartScale = vLastScale;
}

// ---------------------------------------------------------------------------------------------

void CObjFrame::SetAnimTime(float ms) {
    anim.SetTime(ms);
    for (size_t i = children.size(); i-- > 0;)
        children[i].SetAnimTime(ms);
}

// The step time of the frame timer drives the cross-fades.
static float GetModelStepTime() {
    return g_FrameTimer.m_fStepTime;
}

// Animated frames take their pose from the tracks in place of mLocal, not on top of it. Children
// get the fresh mWorld and mRotation, so the parent has to be finished first.
void CObjFrame::Update(const D3DXMATRIX* parentWorld, const D3DXMATRIX* parentRotation, float t) {
    // Must precede the new mWorld: ApplyFrameMotion works from the difference between the two.
    mPrevWorld = mWorld;
    fPrevYaw = fYaw;
    D3DXMatrixMultiply(&mStatic, &mLocal, parentWorld);
    if (!(anim.byFlags & ANIM_FLAG_KEYS)) {
        D3DXMatrixMultiply(&mWorld, &mLocal, parentWorld);
        D3DXMatrixIdentity(&anim.mRotation);
    } else {
        D3DXMATRIX m;
        anim.GetMatrix(t, &m, GetModelStepTime());
        D3DXMatrixMultiply(&mWorld, &m, parentWorld);
    }
    // A singular matrix, for example from a scale key of 0, has no inverse; identity keeps
    // mInvWorld defined for the collision queries.
    if (!D3DXMatrixInverse(&mInvWorld, nullptr, &mWorld)) D3DXMatrixIdentity(&mInvWorld);
    D3DXMatrixMultiply(&mRotation, &anim.mRotation, parentRotation);
    for (CObjFrame& c : children)
        c.Update(&mWorld, &mRotation, t);
    D3DXVECTOR3 z(0, 0, 1), o(0, 0, 0), zw, ow;
    D3DXVec3TransformCoord(&zw, &z, &mWorld);
    D3DXVec3TransformCoord(&ow, &o, &mWorld);
    fYaw = GetAngle(zw.z - ow.z, zw.x - ow.x);
}

// Like Update, but leaves mPrevWorld, fYaw, fPrevYaw and the frame's mRotation alone. It still
// advances a running fade by the step time.
void CObjFrame::UpdateMatrix(const D3DXMATRIX* parentWorld, float t) {
    D3DXMatrixMultiply(&mStatic, &mLocal, parentWorld);
    if (!(anim.byFlags & ANIM_FLAG_KEYS)) {
        D3DXMatrixMultiply(&mWorld, &mLocal, parentWorld);
    } else {
        D3DXMATRIX m;
        anim.GetMatrix(t, &m, GetModelStepTime());
        D3DXMatrixMultiply(&mWorld, &m, parentWorld);
    }
    if (!D3DXMatrixInverse(&mInvWorld, nullptr, &mWorld)) D3DXMatrixIdentity(&mInvWorld);
    for (CObjFrame& c : children)
        c.UpdateMatrix(&mWorld, t);
}

void CObjFile::UpdateFrames(const D3DXMATRIX* world, float t) {
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    root.mRotation = id;
    root.Update(world, &id, t);
}

// Carries p along with a moving frame: into the frame's space at the previous update, then out
// with the current world matrix. If the previous matrix cannot be inverted, both p and heading are
// left unchanged.
void ApplyFrameMotion(const CObjFrame* f, D3DXVECTOR3* p, float* heading) {
    D3DXMATRIX inv, m;
    if (!D3DXMatrixInverse(&inv, nullptr, &f->mPrevWorld)) return;
    D3DXMatrixMultiply(&m, &inv, &f->mWorld);
    D3DXVec3TransformCoord(p, p, &m);
    *heading += f->fYaw - f->fPrevYaw;
}

void TransformByFrame(const CObjFrame* f, D3DXVECTOR3* p) {
    D3DXVec3TransformCoord(p, p, &f->mWorld);
}
