// The device states the scene sets while it draws, kept apart from the
// world headers (the driver's state header declares its own material
// record).
#pragma once

#include <cstdint>

// 1 when the device takes it (fog on: when it draws fog at all).
int32_t SceneSetFogEnable(int32_t on);
int32_t SceneSetFogType(int32_t type); // 1 linear, 2 exponential, 3 squared
void SceneSetFogColour(uint32_t colour);
void SceneSetFogDensity(float density);
void SceneSetCullMode(int32_t mode);
void SceneSetDepth(int32_t on); // depth test and depth write together
void SceneSetWireframe(int32_t on);
