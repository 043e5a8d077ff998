import { useParams } from '@tanstack/react-router';
import { useBoot, useNavigate } from '../../frame/context';
import { shell_api } from '../../frame/bridge';
import { in_app } from '../../frame/host';
import { Page } from '../../parts/small';
import { WorkButton } from '../../kit/Button';
import { EmptyState } from '../../kit/small';
import { Icon } from '../../kit/Icon';
import { show_toast } from '../../kit/Toasts';
import { SETTINGS_PAGES, settings_page } from './settings_model';
import { GeneralPage } from './GeneralPage';
import { PrivacyPage } from './PrivacyPage';
import { AiPage } from './AiPage';
import { DataPage } from './DataPage';
import { CheckingPage } from './CheckingPage';

function UpdateButton() {
  return (
    <WorkButton
      icon="arrows-clockwise"
      onClick={async () => {
        try {
          const found = await shell_api.lookUpdate();
          if (!found) show_toast({ text: 'You have the newest version', icon: 'check' });
        } catch {
          show_toast({ text: 'We could not look for a new version. Try again later.', icon: 'warning-circle' });
        }
      }}
    >
      Check for updates
    </WorkButton>
  );
}

export function SettingsScreen() {
  const { page }: { page?: string } = useParams({ strict: false });
  const shown = settings_page(page);
  const boot = useBoot();
  const navigate = useNavigate();
  const current = SETTINGS_PAGES.find((p) => p.id === shown)!;
  let body: React.ReactNode;
  if (shown === 'general') body = <GeneralPage />;
  else if (shown === 'privacy') body = <PrivacyPage />;
  else if (shown === 'ai') body = <AiPage />;
  else if (shown === 'data') body = <DataPage />;
  else if (shown === 'checking') body = <CheckingPage />;
  else body = <EmptyState icon={current.icon} title={current.label} text="This page is on its way." />;
  return (
    <Page title="Settings" sub={`Version ${boot.version}`} right={in_app() ? <UpdateButton /> : undefined}>
      <div className="s-two">
        <nav className="s-nav" aria-label="Settings">
          {SETTINGS_PAGES.map((p) => (
            <button key={p.id} type="button" className="s-nav__item s-line" aria-current={p.id === shown ? 'page' : undefined} onClick={() => navigate(`/settings/${p.id}`)}>
              <Icon name={p.icon} size={17} /> {p.label}
            </button>
          ))}
        </nav>
        <div className="s-two__main" key={shown}>
          {body}
        </div>
      </div>
    </Page>
  );
}
