// Click-to-chat, mail and phone links of party and contact screens.

/** The WhatsApp number of a phone: digits only, with India's "91" in front of a ten-digit number. */
export function whatsappNumber(phone: string): string {
  const digits = phone.replace(/\D/g, '');
  if (digits.length === 10) return `91${digits}`;
  if (digits.length === 11 && digits.startsWith('0')) return `91${digits.slice(1)}`;
  return digits;
}

export function whatsappLink(phone: string, text: string): string {
  return `https://wa.me/${whatsappNumber(phone)}?text=${encodeURIComponent(text)}`;
}

export function mailtoLink(address: string, subject: string, body = ''): string {
  const link = `mailto:${address}?subject=${encodeURIComponent(subject)}`;
  return body ? `${link}&body=${encodeURIComponent(body)}` : link;
}

export function telLink(phone: string): string {
  return `tel:${phone.replace(/[^\d+]/g, '')}`;
}
