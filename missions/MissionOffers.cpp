// The offers and prompt keys the missions share: the kill markers' side
// mission offers and bonus gun, their Y and N answers, the clue with its log
// page, Space on the ticket and the failure prompts, and the key routing
// that sends a key to its prompt or to its game action.
#include <cstdio>

#include "framework/GameFlow.h"
#include "framework/base/Log.h"
#include "menus/MenuServices.h"
#include "menus/PlayerProfile.h"
#include "missions/MissionFrame.h"
#include "modes/ModeGlobals.h"
#include "objects/triggers/ClueTrigger.h"

namespace
{
constexpr int32_t kReleased = 2;
constexpr int32_t kKeyY = 21, kKeyN = 49;
// The offers take every key from T to M (only Y and N answer).
constexpr int32_t kOfferFirst = 20, kOfferLast = 50;
constexpr int32_t kLessonMarker = 666, kPaybackMarker = 667, kGunMarker = 668;
// The clue pages that together open every offer, and how many route and
// haul offers they open.
constexpr int32_t kFirstCluePage = 1, kLastCluePage = 6, kCluesOpen = 5;
} // namespace

bool MissionMode::MarkerReport(int32_t id)
{
    switch (id)
    {
    case kLessonMarker:
        RaiseOffer("Some of Zode's ladies arent paying up!", lessonOffer);
        return true;
    case kPaybackMarker:
        RaiseOffer("Time to put the Cops in their place!", paybackOffer);
        return true;
    case kGunMarker:
        bannerTimers[kBannerBonusGun] = 5.0f;
        if (PlayerProfile *profile = CurrentProfile())
            profile->bonusGun = profile->rifle = 1;
        return true;
    default:
        return false;
    }
}

void MissionMode::RaiseOffer(const char *first, uint32_t &flag)
{
    flag = 1;
    SetMessageLines(first, "Press (Y) to go teach them a lesson", "Press (N) to continue your mission");
    ShowMessage(-1.0f);
    SetPrompt(kOfferFirst, kOfferLast);
    objectiveActive = 0;
    promptAnswered = 0;
    controlsLocked = 1;
}

bool MissionMode::AnswerOffer(int32_t key)
{
    if (key == kKeyY)
    {
        DriverLogShow(g_driverLog, 1, scene, g_jobNumber, 0, 0, 1, -1);
        ShowMessage(0.1f);
        const bool payback = paybackOffer != 0;
        SetPrompt(-1, -1);
        lessonOffer = paybackOffer = promptAnswered = 0;
        payback ? StartPaybackMission() : StartLessonMission();
        return true;
    }
    if (key == kKeyN)
    {
        controlsLocked = 0;
        lessonOffer = paybackOffer = 0;
        SetPrompt(-1, -1);
        ShowMessage(0.1f);
        objectiveActive = 1;
        promptAnswered = 0;
        return true;
    }
    return false;
}

void MissionMode::TakeClue(int32_t page)
{
    if (CLUETRIGGER::Current)
        CLUETRIGGER::Current->SetActive(0);
    PlayerProfile *profile = CurrentProfile();
    if (profile && page >= 0 && page < kProfileOtherPages)
    {
        profile->otherPages[page] = 1;
        bool all = true;
        for (int32_t i = kFirstCluePage; i <= kLastCluePage; ++i)
            all = all && profile->otherPages[i] != 0;
        if (all)
        {
            for (int32_t &offer : profile->storyOffers)
                offer = 1;
            for (int32_t i = 0; i < kCluesOpen; ++i)
                profile->routeOffers[i] = profile->haulOffers[i] = 1;
        }
    }
    else
        Log("%s: clue page %i is not kept", record.tag, int(page));
    DriverLogShow(g_driverLog, 1, scene, g_currentArea, page, 0, 0, page);
    inputBlocked = 1;
}

bool MissionMode::AnswerFailureSpace()
{
    if (bustedPending)
    {
        SettleTicket();
        return true;
    }
    uint32_t *retry = retryPrompt ? &retryPrompt : outOfTime ? &outOfTime : nullptr;
    if (!retry)
        return false;
    *retry = 0;
    RetryOrLeave();
    return true;
}

void MissionMode::PromptAnswer(int32_t key)
{
    if (key == kSpaceKey)
        AnswerFailureSpace();
}

int32_t MissionMode::MissionOnKey(int32_t key, int32_t state, bool offerKeysAct)
{
    if (DriverLogShown(g_driverLog))
        return g_driverLog->OnKey(key, state);
    if (sideMissionOn)
        return HandlePromptKey(key, state);
    if (promptKeyFirst < 0 || key < promptKeyFirst || key > promptKeyLast)
        return HandleKeyAction(key, state);
    // A prompt answers on the key's release.
    if (state != kReleased)
        return 1;
    if (!offerKeysAct)
        promptAnswered = 1;
    if (lessonOffer || paybackOffer)
    {
        AnswerOffer(key);
        if (offerKeysAct)
            HandleKeyAction(key, state);
        return 1;
    }
    PromptAnswer(key);
    return 1;
}
