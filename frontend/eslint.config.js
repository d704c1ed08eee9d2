// ESLint's settings for the front end (scripts/lint.sh runs it): the
// recommended rules of ESLint and typescript-eslint, and React's rules of
// hooks; the layout is Prettier's. Left out, as only style here: the regular
// expressions that match control characters on purpose, a value set before a
// try that sets it again, and errors thrown in a catch without the caught one
// as their cause. Names that start with "_" are left unused on purpose.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist/", "embed/testdata/"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    plugins: { "react-hooks": reactHooks },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      "prefer-const": ["error", { destructuring: "all" }],
      "no-control-regex": "off",
      "no-useless-assignment": "off",
      "preserve-caught-error": "off",
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", caughtErrorsIgnorePattern: "^_", destructuredArrayIgnorePattern: "^_", ignoreRestSiblings: true },
      ],
    },
  },
  {
    files: ["**/*.{js,mjs}"],
    languageOptions: { globals: globals.node },
  },
  {
    files: ["src/**"],
    languageOptions: { globals: globals.browser },
  },
);
