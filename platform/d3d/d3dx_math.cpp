// The D3DX matrix and quaternion helpers of the camera and the screen rotation.
#include <cmath>

#include "platform/d3d/d3dx9.h"

namespace plat {

namespace {

// Builds view matrices and quaternions in the caller's objects and returns the out pointer, so
// calls can be nested. The small vector helpers serve the look-at matrix, while the quaternion
// functions stand alone. No state is shared between calls, and a null argument leaves everything
// unwritten.
D3DXVECTOR3 Sub(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

D3DXVECTOR3 Normalize(const D3DXVECTOR3& v) {
    const float length = std::sqrt(Dot(v, v));
    // A zero vector has no direction and comes back unchanged; dividing by its length would fill
    // the matrix with NaN.
    if (length == 0.0f)
        return v;
    return {v.x / length, v.y / length, v.z / length};
}

}  // namespace

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
    if (out == nullptr)
        return nullptr;
    *out = D3DXMATRIX{};
    out->_11 = out->_22 = out->_33 = out->_44 = 1.0f;
    return out;
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
    if (out == nullptr || eye == nullptr || at == nullptr || up == nullptr)
        return out;
    const D3DXVECTOR3 z = Normalize(Sub(*at, *eye));
    const D3DXVECTOR3 x = Normalize(Cross(*up, z));
    // z and x are perpendicular unit vectors, so y needs no normalizing. If eye equals at, all
    // three axes are zero.
    const D3DXVECTOR3 y = Cross(z, x);
    *out = D3DXMATRIX{};
    out->_11 = x.x;
    out->_21 = x.y;
    out->_31 = x.z;
    out->_12 = y.x;
    out->_22 = y.y;
    out->_32 = y.z;
    out->_13 = z.x;
    out->_23 = z.y;
    out->_33 = z.z;
    // Row vectors multiply from the left, so the axes fill the columns and the translation fills
    // the fourth row.
    out->_41 = -Dot(x, *eye);
    out->_42 = -Dot(y, *eye);
    out->_43 = -Dot(z, *eye);
    out->_44 = 1.0f;
    return out;
}

D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, float yaw, float pitch,
                                                   float roll) {
    if (out == nullptr)
        return nullptr;
    const float sy = std::sin(yaw * 0.5f);
    const float cy = std::cos(yaw * 0.5f);
    const float sp = std::sin(pitch * 0.5f);
    const float cp = std::cos(pitch * 0.5f);
    const float sr = std::sin(roll * 0.5f);
    const float cr = std::cos(roll * 0.5f);
    out->x = cy * sp * cr + sy * cp * sr;
    out->y = sy * cp * cr - cy * sp * sr;
    out->z = cy * cp * sr - sy * sp * cr;
    out->w = cy * cp * cr + sy * sp * sr;
    return out;
}

D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* q1,
                                       const D3DXQUATERNION* q2) {
    if (out == nullptr || q1 == nullptr || q2 == nullptr)
        return out;
    // Both inputs are copied first, so out may be q1 or q2. The product is q2 times q1: q1's
    // rotation applies first, then q2's.
    const D3DXQUATERNION a = *q2;
    const D3DXQUATERNION b = *q1;
    D3DXQUATERNION r;
    r.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
    r.x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
    r.y = a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x;
    r.z = a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w;
    *out = r;
    return out;
}

}  // namespace plat
