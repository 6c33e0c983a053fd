import { useNavigate, useRouterState } from "@tanstack/react-router";
import { useEffect } from "react";
import type { Area } from "../database/entities";
import { useHasBeenIdle } from "../sync/syncStatus";
import { isOnboarded, markOnboarded, useAreas } from "../tasks/areas";

export type OnboardingStep = "wait" | "mark-onboarded" | "open-onboarding";

/** Waits for the areas and for the first idle sync, so areas arriving from another device count. */
export function onboardingStep({
  areas,
  hasBeenIdle,
  isFlagSet,
  path,
}: {
  areas: readonly Area[] | undefined;
  hasBeenIdle: boolean;
  isFlagSet: boolean;
  path: string;
}): OnboardingStep {
  if (areas === undefined) return "wait";
  if (areas.length > 0) return "mark-onboarded";
  if (!hasBeenIdle || isFlagSet || path === "/onboarding") return "wait";
  return "open-onboarding";
}

export function useOnboardingRedirect(): void {
  const areas = useAreas();
  const hasBeenIdle = useHasBeenIdle();
  const path = useRouterState({ select: (state) => state.location.pathname });
  const navigate = useNavigate();
  useEffect(() => {
    const step = onboardingStep({ areas, hasBeenIdle, isFlagSet: isOnboarded(), path });
    if (step === "mark-onboarded") markOnboarded();
    else if (step === "open-onboarding") void navigate({ to: "/onboarding" });
  }, [areas, hasBeenIdle, path, navigate]);
}

/**
 * The redirect as a component of its own: it follows the areas, the sync status and the path, and
 * each change would otherwise draw the whole layout again.
 */
export function OnboardingRedirect(): null {
  useOnboardingRedirect();
  return null;
}
