// The camera code's vector arithmetic: three floats in the game's Z-up world,
// the horizontal plane of an up vector, turns about it and signed angles.
// Normalising leaves a zero vector unchanged.
#pragma once

#include <cmath>

struct CameraVec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

inline CameraVec3 operator+(CameraVec3 a, CameraVec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline CameraVec3 operator-(CameraVec3 a, CameraVec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline CameraVec3 operator-(CameraVec3 a) { return {-a.x, -a.y, -a.z}; }
inline CameraVec3 operator*(CameraVec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
inline CameraVec3 operator*(float k, CameraVec3 a) { return a * k; }

inline float dot(CameraVec3 a, CameraVec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline CameraVec3 cross(CameraVec3 a, CameraVec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(CameraVec3 a) { return std::sqrt(dot(a, a)); }
inline CameraVec3 normalised(CameraVec3 a) {
  // Scaled first, so that a vector too long to square still has a direction.
  const float big = std::fmax(std::fabs(a.x), std::fmax(std::fabs(a.y), std::fabs(a.z)));
  if (!(big > 0.0f) || !std::isfinite(big)) return a;
  const CameraVec3 b = a * (1.0f / big);
  return b * (1.0f / std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z));
}
inline CameraVec3 lerp(CameraVec3 a, CameraVec3 b, float t) { return a + (b - a) * t; }
inline bool finite(CameraVec3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

inline CameraVec3 vec_from(const float v[3]) { return {v[0], v[1], v[2]}; }
inline void vec_store(CameraVec3 a, float out[3]) {
  out[0] = a.x;
  out[1] = a.y;
  out[2] = a.z;
}

// The part of v perpendicular to the unit vector up.
inline CameraVec3 horizontal(CameraVec3 v, CameraVec3 up) { return v - up * dot(up, v); }

// v turned about the unit vector up by angle a (radians).
inline CameraVec3 rotate_about(CameraVec3 v, CameraVec3 up, float a) {
  const float c = std::cos(a);
  const float s = std::sin(a);
  return v * c + cross(up, v) * s + up * (dot(up, v) * (1.0f - c));
}

// The signed angle about up that turns `from` towards `to`.
inline float signed_angle(CameraVec3 from, CameraVec3 to, CameraVec3 up) {
  return std::atan2(dot(up, cross(from, to)), dot(from, to));
}
