// The linter of the web UI's TypeScript (`npm run lint`, run by `npm test`). The rules that need
// types read them through the TypeScript 6 compiler API: TypeScript 7, which `tsc` runs, has no
// such API yet, so `typescript` names the 6 line for the tools that load it and
// `@typescript/native` the 7 line that `tsc` is (package.json).
import { fileURLToPath } from 'node:url';
import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import reactHooks from 'eslint-plugin-react-hooks';
import jsxA11y from 'eslint-plugin-jsx-a11y';
import importX from 'eslint-plugin-import-x';
import { createTypeScriptImportResolver } from 'eslint-import-resolver-typescript';
import comments from '@eslint-community/eslint-plugin-eslint-comments/configs';

const here = fileURLToPath(new URL('.', import.meta.url));

// The tests and what only they load.
const tests = ['**/*.test.{ts,tsx}', 'src/test/**', 'src/screens/test_mount.tsx'];

export default tseslint.config(
  { ignores: ['dist/', 'dist-bench/', 'node_modules/', 'tests/'] },
  // A rule switched off in a comment says why after "--", as a rule switched off here does.
  comments.recommended,
  { rules: { '@eslint-community/eslint-comments/require-description': 'error' } },
  {
    files: ['**/*.{ts,tsx}'],
    extends: [js.configs.recommended, ...tseslint.configs.recommendedTypeChecked, jsxA11y.flatConfigs.recommended],
    plugins: { 'react-hooks': reactHooks, 'import-x': importX },
    languageOptions: { parserOptions: { projectService: true, tsconfigRootDir: here } },
    // no-cycle follows an import only into a file it can resolve (extensionless paths to .ts and
    // .tsx, as TypeScript resolves them) and parse (only the extensions named here): without
    // either it follows nothing and finds nothing.
    settings: {
      'import-x/resolver-next': [createTypeScriptImportResolver({ project: `${here}tsconfig.json` })],
      'import-x/extensions': ['.ts', '.tsx'],
      'import-x/parsers': { '@typescript-eslint/parser': ['.ts', '.tsx'] },
    },
    rules: {
      // Modules that import each other work only while each reads the other's names after both
      // have loaded (inside a function that runs later); a name read as a module loads is then
      // undefined. Type imports leave no import behind and do not count.
      'import-x/no-cycle': 'error',
      // The rules of hooks. The plugin's other rules hold code to what the React Compiler can
      // memoise (a ref written while drawing to keep the latest handler, state set from a prop
      // in an effect); the UI is not built with that compiler and does both on purpose.
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      // React ignores what an event handler returns, and the UI's async handlers never reject:
      // run_action shows a failure and answers undefined, the others catch their own.
      '@typescript-eslint/no-misused-promises': ['error', { checksVoidReturn: { attributes: false, properties: false } }],
      // A member left out of a rest copy is dropped on purpose.
      '@typescript-eslint/no-unused-vars': ['error', { ignoreRestSiblings: true }],
      // autoFocus is only on a field that the user's own action just opened (a dialog, the
      // search palette, a rename in place) or on a page whose one question is that field (the
      // research screen's keyword): moving the focus there is what those patterns ask for.
      'jsx-a11y/no-autofocus': 'off',
      // The engine's answers and the shell's commands are typed; only what a test fakes is not.
      '@typescript-eslint/no-restricted-imports': [
        'error',
        {
          paths: [{ name: 'valibot', message: 'The schemas stay out of the production build: only frame/answer_check and the schema files load valibot.', allowTypeImports: true }],
          patterns: [{ group: ['**/answer_schemas', '**/schema_parts'], message: 'Take the types only (import type); the schemas are loaded by answer_check in development builds and tests.', allowTypeImports: true }],
        },
      ],
    },
  },
  {
    // The files that load the schemas themselves.
    files: ['src/frame/answer_check.ts', 'src/frame/answer_schemas.ts', 'src/frame/schema_parts.ts'],
    rules: { '@typescript-eslint/no-restricted-imports': 'off' },
  },
  {
    files: tests,
    rules: {
      // A test reads a recorded answer as any on purpose, to lay its own values over the
      // engine's record (test/recorded.ts).
      '@typescript-eslint/no-explicit-any': 'off',
      '@typescript-eslint/no-unsafe-argument': 'off',
      '@typescript-eslint/no-unsafe-assignment': 'off',
      '@typescript-eslint/no-unsafe-call': 'off',
      '@typescript-eslint/no-unsafe-member-access': 'off',
      '@typescript-eslint/no-unsafe-return': 'off',
      // A faked shell rejects with the error object the real one sends, not an Error.
      '@typescript-eslint/only-throw-error': 'off',
      // A fake of an async interface answers without waiting.
      '@typescript-eslint/require-await': 'off',
      // The shell's own page script is run as the shell runs it (shell_toasts.test).
      '@typescript-eslint/no-implied-eval': 'off',
      // The test set-up puts the browser methods jsdom lacks on the prototypes.
      '@typescript-eslint/unbound-method': 'off',
      '@typescript-eslint/no-restricted-imports': 'off',
    },
  },
);
