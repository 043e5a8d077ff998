import { useState } from 'react';
import { call_engine, error_text } from '../../frame/bridge';
import { Dialog } from '../../kit/Dialog';
import { TextInput } from '../../kit/forms';
import { Button } from '../../kit/Button';
import { useBusy } from '../../kit/busy';
import { show_toast } from '../../kit/Toasts';
import { code_digits, code_ready } from './alerts_model';

export function EmailChannelDialog({ open, onClose, onChanged }: { open: boolean; onClose: () => void; onChanged: () => void }) {
  const [address, setAddress] = useState('');
  const [code, setCode] = useState('');
  const [id, setId] = useState<string | number | null>(null);
  const [busy, during] = useBusy();
  const [error, setError] = useState<string | null>(null);
  const close = () => {
    setId(null);
    setCode('');
    setError(null);
    onClose();
  };
  const send = async () => {
    await during(async () => {
      setError(null);
      try {
        const a = await call_engine('channel.add', { kind: 'email', email: address.trim() });
        onChanged();
        // An e-mail address answers the channel it made.
        const channel = 'channel' in a ? a.channel : null;
        if (channel?.confirmed) close();
        else if (channel) setId(channel.id);
      } catch (e) {
        setError(error_text(e));
      }
    });
  };
  const confirm = async () => {
    await during(async () => {
      setError(null);
      try {
        await call_engine('channel.confirm', { id, code: code_digits(code) });
        onChanged();
        show_toast({ text: 'Email connected', icon: 'check' });
        close();
      } catch (e) {
        setError(error_text(e));
      }
    });
  };
  const step = id === null ? 'address' : 'code';
  return (
    <Dialog open={open} onClose={close} width={460} title="Alerts by email" description={step === 'address' ? 'We send a code first, so nobody else can use your address.' : `We sent a code to ${address.trim()}.`}>
      <form
        className="s-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (step === 'address' && address.includes('@')) void send();
          if (step === 'code' && code_ready(code)) void confirm();
        }}
      >
        {step === 'address' ? (
          <>
            <TextInput size="lg" label="Your email" icon="envelope-simple" type="email" required autoFocus maxLength={200} placeholder="you@example.com" value={address} onChange={(e) => setAddress(e.target.value)} error={error} />
            <Button type="submit" kind="main" size="lg" disabled={!address.includes('@')} loading={busy}>
              Send the code
            </Button>
          </>
        ) : (
          <>
            <TextInput size="lg" label="Code" icon="key" inputMode="numeric" autoComplete="one-time-code" autoFocus maxLength={9} placeholder="123 456" value={code} onChange={(e) => setCode(e.target.value)} error={error} />
            <Button type="submit" kind="main" size="lg" disabled={!code_ready(code)} loading={busy}>
              Connect
            </Button>
            <Button
              size="lg"
              onClick={() => {
                setId(null);
                setError(null);
              }}
            >
              Another address
            </Button>
          </>
        )}
      </form>
    </Dialog>
  );
}
