import { useQuery } from '@tanstack/react-query';
import { useBoot } from '../frame/context';
import { useEngineQuery, refresh_now } from '../frame/query';
import { shell_api } from '../frame/bridge';
import { pick_band } from './bands';
import { Icon } from '../kit/Icon';
import { Button } from '../kit/Button';
import { DOWNLOAD_PAGE, STORE_REFUSALS_HELP } from '../frame/links';

export function useUpdate() {
  return useQuery({ queryKey: ['update', {}], queryFn: () => shell_api.updateReady(), staleTime: 60_000 });
}

export function UpdateBand() {
  const boot = useBoot();
  const status = useEngineQuery('status', {}, { initialData: boot.status, refetchInterval: 15_000 }).data ?? boot.status;
  const update = useUpdate().data ?? null;
  const band = pick_band(boot, status, update);
  if (!band) return null;
  const act = () => {
    if (band.id === 'old') void shell_api.open(DOWNLOAD_PAGE);
    else if (band.id === 'offline') refresh_now(['status']);
    else if (band.id === 'slowed') void shell_api.open(STORE_REFUSALS_HELP);
    else if (band.id === 'update') void shell_api.restart();
    else if (band.id === 'notice' && boot.config?.notice?.url) void shell_api.open(boot.config.notice.url);
  };
  return (
    <div className="d-band" role="status" data-band={band.id}>
      <Icon name={band.icon} size={18} />
      <div className="d-band__texts">
        <div className="d-band__title">{band.title}</div>
        <div className="d-band__text">{band.text}</div>
      </div>
      {band.button ? (
        <Button size="sm" onClick={act}>
          {band.button}
        </Button>
      ) : null}
    </div>
  );
}
