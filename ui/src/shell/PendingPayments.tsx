import { useEffect, useSyncExternalStore } from "react";
import { Badge, Popover, ScrollArea, Stack, Text, UnstyledButton } from "@mantine/core";
import { IconClockHour4 } from "@tabler/icons-react";
import i18n from "i18next";
import { useTranslation } from "react-i18next";
import type { TransactionRow } from "../bridge";
import { SignatureMessage } from "../components/SignatureMessage";
import { isolated } from "../lib/amountInput";
import { FAILURE, NOTICE, SUCCESS, notifySignature } from "../lib/notify";
import { payments, rowAmount, shortAddress, startPayments, stopPayments } from "../lib/payments";

/** The cause a failed row keeps in its raw data ({"error": "..."}), or the raw text itself. */
function failureCause(row: TransactionRow): string {
  const raw = row.raw_data ?? "";
  try {
    const parsed = JSON.parse(raw) as unknown;
    if (parsed && typeof parsed === "object" && "error" in parsed) {
      const error = (parsed as { error: unknown }).error;
      return typeof error === "string" ? error : JSON.stringify(error);
    }
  } catch {
    // Not JSON: shown as it is.
  }
  return raw;
}

/** A settled payment's outcome as a notice that stays until closed. */
export function settledNotice(row: TransactionRow) {
  const t = i18n.getFixedT(null, "pay");
  const values = {
    amount: isolated(rowAmount(row)),
    recipient: isolated(shortAddress(row.to_address ?? "")),
    signature: row.tx_id,
  };
  if (row.status === "success") {
    notifySignature(SUCCESS, t("settled.successTitle"), t("settled.success", values), row.tx_id);
  } else if (row.status === "failed") {
    const text = t("settled.failed", { ...values, cause: failureCause(row) });
    notifySignature(FAILURE, t("settled.failedTitle"), text, row.tx_id);
  } else if (row.status === "expired") {
    notifySignature(NOTICE, t("settled.expiredTitle"), t("settled.expired", values), row.tx_id);
  }
}

/** The payments still pending, on every page: a count that opens their list. Polls while signed in. */
export function PendingPayments() {
  const { t } = useTranslation("pay");
  const { pending } = useSyncExternalStore(payments.subscribe, payments.snapshot);

  useEffect(() => {
    let gone = false;
    // The notices need their texts before the first answer can settle anything.
    void i18n
      .loadNamespaces("pay")
      .catch(() => undefined)
      .then(() => {
        if (!gone) startPayments(settledNotice);
      });
    return () => {
      gone = true;
      stopPayments();
    };
  }, []);

  if (pending.length === 0) return null;
  const label = pending.length === 1 ? t("pending.one") : t("pending.many", { count: pending.length });
  return (
    <Popover position="top-end" withArrow shadow="md" width={420} zIndex={10001}>
      <Popover.Target>
        <UnstyledButton data-testid="pending-payments" aria-label={label}>
          <Badge
            size="sm"
            variant="light"
            color="yellow"
            tt="none"
            leftSection={<IconClockHour4 size={12} />}
            style={{ cursor: "pointer" }}
          >
            {label}
          </Badge>
        </UnstyledButton>
      </Popover.Target>
      <Popover.Dropdown data-testid="pending-list">
        <Text fw={600} size="sm" mb="xs">
          {t("pending.title")}
        </Text>
        <ScrollArea.Autosize mah={300} type="auto">
          <Stack gap="xs">
            {pending.map((row) => (
              <SignatureMessage
                key={`${row.tx_id} ${row.watched_address}`}
                text={`${rowAmount(row)} → ${shortAddress(row.to_address ?? "")}\n${row.tx_id}`}
                signature={row.tx_id}
              />
            ))}
          </Stack>
        </ScrollArea.Autosize>
      </Popover.Dropdown>
    </Popover>
  );
}
