import { useEffect } from "react";
import { Button, Menu } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { LANG_STORAGE_KEY, MENU_LANGUAGES } from "../i18n/languages";
import { Flag } from "./Flag";
import classes from "./LanguageMenu.module.css";

function storedLanguage(): string | null {
  try {
    return window.localStorage.getItem(LANG_STORAGE_KEY);
  } catch {
    return null;
  }
}

export function LanguageMenu() {
  const { i18n } = useTranslation(undefined, { useSuspense: false });
  const current = MENU_LANGUAGES.find((l) => l.code === i18n.language);

  useEffect(() => {
    const stored = storedLanguage();
    if (stored && stored !== i18n.language) void i18n.changeLanguage(stored);
  }, [i18n]);

  const choose = (code: string) => {
    void i18n.changeLanguage(code);
    try {
      window.localStorage.setItem(LANG_STORAGE_KEY, code);
    } catch {
      // storage unavailable: the switch still applies to this run
    }
  };

  return (
    <Menu shadow="md" width={320} position="bottom-end" withinPortal>
      <Menu.Target>
        <Button
          variant="subtle"
          color="gray"
          size="compact-sm"
          data-testid="language-menu"
          aria-label="Language"
          leftSection={current ? <Flag code={current.code} /> : undefined}
        >
          {current ? `${current.label} ▾` : "▾"}
        </Button>
      </Menu.Target>
      {/* Two columns, read down: every entry in view without scrolling. */}
      <Menu.Dropdown className={classes.languages}>
        {MENU_LANGUAGES.map((l) => (
          <Menu.Item
            key={l.code}
            onClick={() => choose(l.code)}
            leftSection={<Flag code={l.code} />}
            fw={l.code === i18n.language ? 600 : undefined}
          >
            {l.label}
          </Menu.Item>
        ))}
      </Menu.Dropdown>
    </Menu>
  );
}
