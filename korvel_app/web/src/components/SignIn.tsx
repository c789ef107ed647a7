// The sign-in screens: the instance, e-mail and password, the second factor, the e-mailed
// approval of a new address, registration, a forgotten password and the remembered accounts.
import { useState } from 'preact/hooks';
import type { ComponentChildren } from 'preact';
import { perform } from '../client';
import type { SignInView } from '../protocol';

function Field(props: {
  id: string; label: string; type?: string; value: string; error?: string; autoComplete?: string;
  onInput: (value: string) => void; autoFocus?: boolean;
}) {
  const describedBy = props.error ? `${props.id}-error` : undefined;
  return (
    <div class={`field${props.error ? ' field-invalid' : ''}`}>
      <label for={props.id}>{props.label}</label>
      <input id={props.id} name={props.id} type={props.type ?? 'text'} value={props.value}
        autoComplete={props.autoComplete} autoFocus={props.autoFocus}
        aria-invalid={props.error ? 'true' : undefined} aria-describedby={describedBy}
        onInput={(e) => props.onInput((e.target as HTMLInputElement).value)} />
      {props.error && <div class="field-error" id={describedBy} role="alert">{props.error}</div>}
    </div>
  );
}

function Card({ title, subtitle, children }: { title: string; subtitle?: string; children: ComponentChildren }) {
  return (
    <div class="auth-card" role="dialog" aria-labelledby="auth-title">
      <h1 id="auth-title">{title}</h1>
      {subtitle && <p class="auth-subtitle">{subtitle}</p>}
      {children}
    </div>
  );
}

function submitted(handler: () => void) {
  return (event: Event) => {
    event.preventDefault();
    handler();
  };
}

function InstanceStep({ view }: { view: SignInView }) {
  const [address, setAddress] = useState(view.instance.address || '');
  return (
    <Card title="Choose your instance" subtitle="Nerix runs on many instances. Enter the address of yours.">
      <form onSubmit={submitted(() => perform('signIn.discover', { address }))}>
        <Field id="address" label="Instance address" value={address} error={view.errors.address}
          onInput={setAddress} autoFocus autoComplete="url" />
        <button class="button primary" type="submit" disabled={view.busy}>Continue</button>
      </form>
      {view.instance.label && (
        <button class="link-button" type="button" onClick={() => perform('signIn.show', { step: 'credentials' })}>
          Back to {view.instance.label}
        </button>
      )}
    </Card>
  );
}

function CredentialsStep({ view }: { view: SignInView }) {
  const [email, setEmail] = useState(view.email);
  const [password, setPassword] = useState('');
  return (
    <Card title="Welcome back" subtitle={view.instance.label ? `Sign in to ${view.instance.label}` : undefined}>
      <form onSubmit={submitted(() => perform('signIn.login', { email, password }))}>
        <Field id="email" label="Email" type="email" value={email} error={view.errors.email}
          onInput={setEmail} autoFocus autoComplete="username" />
        <Field id="password" label="Password" type="password" value={password} error={view.errors.password}
          onInput={setPassword} autoComplete="current-password" />
        <button class="link-button" type="button" onClick={() => perform('signIn.show', { step: 'forgot' })}>
          Forgot your password?
        </button>
        {view.formError && <div class="form-error" role="alert">{view.formError}</div>}
        <button class="button primary" type="submit" disabled={view.busy}>Log In</button>
      </form>
      <div class="auth-footer">
        <span>Need an account? </span>
        <button class="link-button" type="button" onClick={() => perform('signIn.show', { step: 'register' })}>Register</button>
        <span> · </span>
        <button class="link-button" type="button" onClick={() => perform('signIn.show', { step: 'instance' })}>Change instance</button>
      </div>
      {view.accounts.length > 0 && <Accounts view={view} />}
    </Card>
  );
}

function Accounts({ view }: { view: SignInView }) {
  return (
    <section class="accounts" aria-label="Remembered accounts">
      <h2>Remembered accounts</h2>
      <ul>
        {view.accounts.map((account) => (
          <li key={account.userId}>
            <button type="button" class="account-button" disabled={view.busy}
              onClick={() => perform('signIn.switchAccount', { userId: account.userId })}>
              <span class="account-name">{account.name}</span>
              {account.instance && <span class="account-instance">{account.instance}</span>}
              {!account.valid && <span class="account-invalid">Sign in again</span>}
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

function MfaStep({ view }: { view: SignInView }) {
  const [code, setCode] = useState('');
  const mfa = view.mfa!;
  if (!mfa.method) {
    return (
      <Card title="Two-factor authentication" subtitle="Choose how to confirm it's you.">
        <div class="button-list">
          {mfa.methods.map((method) => (
            <button key={method.id} type="button" class="button"
              onClick={() => perform('signIn.mfaChoose', { method: method.id })}>{method.label}</button>
          ))}
        </div>
        <button class="link-button" type="button" onClick={() => perform('signIn.show', { step: 'credentials' })}>Back to login</button>
      </Card>
    );
  }
  return (
    <Card title="Two-factor authentication" subtitle={mfa.hint}>
      <form onSubmit={submitted(() => perform('signIn.mfaSubmit', { code }))}>
        {mfa.method === 'sms' && !mfa.smsSent && (
          <button class="button" type="button" onClick={() => perform('signIn.mfaSendSms')}>Send SMS Code</button>
        )}
        <Field id="code" label="Code" value={code} error={mfa.error} onInput={setCode} autoFocus autoComplete="one-time-code" />
        <button class="button primary" type="submit" disabled={mfa.submitting}>Log In</button>
      </form>
      {mfa.methods.length > 1 && (
        <button class="link-button" type="button" onClick={() => perform('signIn.mfaChoose', { method: mfa.method === 'totp' ? 'sms' : 'totp' })}>
          Try another method
        </button>
      )}
      <button class="link-button" type="button" onClick={() => perform('signIn.show', { step: 'credentials' })}>Back to login</button>
    </Card>
  );
}

function IpWaitStep({ view }: { view: SignInView }) {
  const wait = view.ipWait!;
  return (
    <Card title="Check your email" subtitle={`We sent a link to ${wait.email} to approve this new location. This page continues by itself once you approve it.`}>
      <div class="spinner" role="status" aria-label="Waiting for approval" />
      {wait.error && <div class="form-error" role="alert">{wait.error}</div>}
      <button class="button" type="button" disabled={wait.resendIn > 0} onClick={() => perform('signIn.ipResend')}>
        {wait.resendIn > 0 ? `Resend in ${wait.resendIn}s` : 'Resend email'}
      </button>
      <button class="link-button" type="button" onClick={() => perform('signIn.show', { step: 'credentials' })}>Back to login</button>
    </Card>
  );
}

function ForgotStep({ view }: { view: SignInView }) {
  const [email, setEmail] = useState(view.email);
  return (
    <Card title="Forgot your password?" subtitle="Enter your email and we'll send you a link to reset it.">
      <form onSubmit={submitted(() => perform('signIn.forgot', { email }))}>
        <Field id="email" label="Email" type="email" value={email} error={view.errors.email} onInput={setEmail} autoFocus />
        {view.notice && <div class="form-notice" role="status">{view.notice}</div>}
        <button class="button primary" type="submit" disabled={view.busy}>Send reset link</button>
      </form>
      <button class="link-button" type="button" onClick={() => perform('signIn.show', { step: 'credentials' })}>Back to login</button>
    </Card>
  );
}

function RegisterStep({ view }: { view: SignInView }) {
  const [form, setForm] = useState({ email: view.email, globalName: '', username: '', password: '', birth: '' });
  const [consent, setConsent] = useState(false);
  const update = (key: keyof typeof form) => (value: string) => setForm({ ...form, [key]: value });
  const send = () => {
    const [year, month, day] = form.birth.split('-').map((part) => Number(part));
    perform('signIn.register', {
      email: form.email, globalName: form.globalName, username: form.username, password: form.password,
      birthYear: year || 0, birthMonth: month || 0, birthDay: day || 0, consent,
    });
  };
  return (
    <Card title="Create an account">
      <form onSubmit={submitted(send)}>
        <Field id="email" label="Email" type="email" value={form.email} error={view.errors.email} onInput={update('email')} autoFocus />
        <Field id="global_name" label="Display name" value={form.globalName} error={view.errors.global_name} onInput={update('globalName')} />
        <Field id="username" label="Username" value={form.username} error={view.errors.username} onInput={update('username')} />
        <Field id="password" label="Password" type="password" value={form.password} error={view.errors.password} onInput={update('password')} autoComplete="new-password" />
        <Field id="date_of_birth" label="Date of birth" type="date" value={form.birth} error={view.errors.date_of_birth} onInput={update('birth')} />
        <label class="checkbox"><input type="checkbox" checked={consent} onChange={(e) => setConsent((e.target as HTMLInputElement).checked)} /> I agree to the Terms of Service and Privacy Policy</label>
        {view.formError && <div class="form-error" role="alert">{view.formError}</div>}
        <button class="button primary" type="submit" disabled={view.busy}>Continue</button>
      </form>
      <button class="link-button" type="button" onClick={() => perform('signIn.show', { step: 'credentials' })}>Already have an account?</button>
    </Card>
  );
}

export function SignIn({ view }: { view: SignInView }) {
  let step;
  switch (view.step) {
    case 'instance': step = <InstanceStep view={view} />; break;
    case 'mfa': step = <MfaStep view={view} />; break;
    case 'ipWait': step = <IpWaitStep view={view} />; break;
    case 'forgot': step = <ForgotStep view={view} />; break;
    case 'register': step = <RegisterStep view={view} />; break;
    default: step = <CredentialsStep view={view} />;
  }
  return <main class="auth" aria-label="Sign in">{step}</main>;
}
