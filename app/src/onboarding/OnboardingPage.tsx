import { useNavigate } from "@tanstack/react-router";
import { useSave } from "../sync/useSave";
import { createArea, markOnboarded } from "../tasks/areas";
import { NewAreaForm } from "../tasks/NewAreaForm";
import { Button } from "../ui/controls";
import { showErrorToast } from "../ui/toasts";

export function OnboardingPage() {
  const save = useSave();
  const navigate = useNavigate();
  const finish = (): void => {
    markOnboarded();
    void navigate({ to: "/today" });
  };
  return (
    <div className="onboarding">
      <h1 className="onboarding-title">Create your first area</h1>
      <p className="onboarding-text">Areas group events, tasks and notes. You can skip this.</p>
      <NewAreaForm
        submitLabel="Create area"
        onSubmit={async ({ name, color }) => {
          try {
            await createArea({ name, color, save });
          } catch (failure) {
            showErrorToast(failure);
            return;
          }
          finish();
        }}
      />
      <Button variant="quiet" onClick={finish}>
        Skip for now
      </Button>
    </div>
  );
}
