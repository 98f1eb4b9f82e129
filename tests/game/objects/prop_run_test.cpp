// A recorded run through the town's props with physics: a heavy box, the
// stand-in truck, driven at 20 mph through the cone row with the scene's
// camera looking along the street. The cones sleep until seen, wake as the
// view reaches them, are knocked about and tipped, and go home upright and
// at rest once the camera has turned away; the billboard's frames and the
// blimp's positions run on meanwhile.
#include <gtest/gtest.h>

#include <cmath>

#include "objects/props/PointObject.h"
#include "objects/props/Procedural.h"
#include "objects/props/SplineObject.h"
#include "tests/game/objects/prop_test_support.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/bacamera.h"

namespace
{
using proptest::PropLevel;

constexpr float kStep = 1.0f / 30.0f;
constexpr float kTwentyMph = 20.0f * 0.44704f;

// A box body of the kit in the scene's space, its velocity set every step.
struct HeavyBox
{
    MdtBodyID body = nullptr;
    McdGeometryID box = nullptr;
    McdModelID model = nullptr;

    HeavyBox(SCENE &scene, float x, float y, float z)
    {
        ScenePhysics &p = scene.physics;
        const float dims[3] = {8.0f, 2.6f, 4.0f}, mass = 500.0f;
        body = MdtBodyCreate(p.physicsWorld);
        box = McdBoxCreate(p.framework, dims[0], dims[1], dims[2]);
        model = McdModelCreate(box);
        McdModelSetBody(model, body);
        McdModelSetMaterial(model, p.heavyObjectMaterial);
        McdSpaceInsertModel(p.space, model);
        MdtBodySetMass(body, mass);
        MeMatrix3 inertia;
        MdtMakeInertiaTensorBox(mass, dims[0], dims[1], dims[2], inertia);
        MdtBodySetInertiaTensor(body, inertia);
        MdtBodySetPosition(body, x, y, z);
        MdtBodyEnable(body);
    }
    ~HeavyBox()
    {
        McdSpaceRemoveModel(model);
        McdModelDestroy(model);
        McdGeometryDestroy(box);
        MdtBodyDestroy(body);
    }
    // Along +z at 20 mph; the kit keeps the vertical speed.
    void Drive()
    {
        MeVector3 v;
        MdtBodyGetLinearVelocity(body, v);
        MdtBodySetLinearVelocity(body, 0.0f, v[1], kTwentyMph);
        MdtBodySetAngularVelocity(body, 0.0f, 0.0f, 0.0f);
    }
};

class PropRun : public PropLevel
{
  protected:
    // The scene's camera at the point, looking along `at` (horizontal).
    void Camera(float x, float y, float z, float atZ)
    {
        VnFrame *f = VnCameraGetFrame(scene.camera);
        ASSERT_NE(f, nullptr);
        VnMatrix *m = VnFrameGetMatrix(f);
        VnMatrixSetIdentity(m);
        m->at = {0.0f, 0.0f, atZ};
        m->right = {-atZ, 0.0f, 0.0f};
        m->pos = {x, y, z};
        VnMatrixUpdate(m);
        VnFrameUpdateObjects(f);
    }
    void Frame()
    {
        scene.Step(kStep);
        scene.Update(nullptr, kStep);
    }
    static float Moved(const POINTOBJECT *p)
    {
        const VnMatrix *m = VnFrameGetMatrix(p->frame);
        const float dx = m->pos.x - p->startMatrix.pos.x, dy = m->pos.y - p->startMatrix.pos.y,
                    dz = m->pos.z - p->startMatrix.pos.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
};

TEST_F(PropRun, TheTruckKnocksTheWakingConesAboutAndTheyGoHomeOnceUnseen)
{
    RegisterObjectLoaders();
    ASSERT_NO_FATAL_FAILURE(CreateScene(level));
    std::vector<POINTOBJECT *> cones;
    for (POINTOBJECT *p : All<POINTOBJECT>())
    {
        EXPECT_FALSE(MdtBodyIsEnabled(p->body)) << p->name;
        if (std::string(p->name).find("cone") != std::string::npos)
            cones.push_back(p);
    }
    ASSERT_EQ(cones.size(), 8u);
    ASSERT_EQ(All<PROCEDURAL>().size(), 1u);
    ASSERT_EQ(All<SPLINEOBJECT>().size(), 1u);
    PROCEDURAL *sign = All<PROCEDURAL>()[0];
    SPLINEOBJECT *blimp = All<SPLINEOBJECT>()[0];

    // The camera far back first: the cones are beyond the view.
    ASSERT_NO_FATAL_FAILURE(Camera(144.0f, 4.0f, 0.0f, 1.0f));
    Frame();
    for (POINTOBJECT *c : cones)
        EXPECT_FALSE(MdtBodyIsEnabled(c->body));

    HeavyBox truck(scene, 144.0f, qvdata::GroundHeight(144.0f, 100.0f) + 1.35f, 100.0f);
    ASSERT_NO_FATAL_FAILURE(Camera(144.0f, 4.0f, 95.0f, 1.0f));
    int32_t woke = 0;
    float lastBlimp[3] = {};
    for (int32_t i = 0; i < 150; ++i)
    {
        truck.Drive();
        Frame();
        if (i == 0)
            for (POINTOBJECT *c : cones)
                woke += MdtBodyIsEnabled(c->body) ? 1 : 0;
        // The sign shows frame int(t x 3) mod 6 of its 2 s cycle.
        EXPECT_EQ(sign->currentFrame, int32_t(std::floor((sign->time) * sign->fps)) % sign->frameCount);
        const VnMatrix *b = VnFrameGetMatrix(blimp->frame);
        const float cx = b->pos.x - 144.0f, cz = b->pos.z - 144.0f;
        EXPECT_NEAR(b->pos.y, 40.0f, 1.0f);
        EXPECT_NEAR(std::sqrt(cx * cx + cz * cz), 100.0f, 2.0f);
        if (i > 0)
        {
            EXPECT_GT(std::fabs(b->pos.x - lastBlimp[0]) + std::fabs(b->pos.z - lastBlimp[2]), 0.1f);
        }
        lastBlimp[0] = b->pos.x, lastBlimp[2] = b->pos.z;
    }
    EXPECT_EQ(woke, 8) << "the view reaches the whole row at once";
    int32_t moved = 0, tipped = 0;
    for (POINTOBJECT *c : cones)
    {
        moved += Moved(c) > 1.0f ? 1 : 0;
        tipped += VnFrameGetMatrix(c->frame)->up.y < 0.9f ? 1 : 0;
    }
    EXPECT_GE(moved, 4);
    EXPECT_GE(tipped, 1);

    // Turned away: every cone is home, upright, at rest and asleep.
    ASSERT_NO_FATAL_FAILURE(Camera(144.0f, 4.0f, 95.0f, -1.0f));
    Frame();
    for (POINTOBJECT *c : cones)
    {
        SCOPED_TRACE(c->name);
        EXPECT_LT(Moved(c), 0.01f);
        EXPECT_NEAR(VnFrameGetMatrix(c->frame)->up.y, 1.0f, 1e-4f);
        EXPECT_FALSE(MdtBodyIsEnabled(c->body));
        EXPECT_EQ(c->shown, 0);
    }
}
} // namespace
