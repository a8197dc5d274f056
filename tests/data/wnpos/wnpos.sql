-- WNPOS export fixture (loaded on top of the empty POS schema). Business day 2024/01/31, closed.
--
--   2401310001   register 01  cash 350
--   240131-0013  register 02  pay type 2 300 + cash 200: a mixed payment carries the cash code
--   2401310006   register 01  pay type 3 in full, 12.50; pay type 3 has no program code (999)
--   2401310007   register 03  pay type 1 in full, a negative amount (refund)
--   240131P0012  register 02  pay type 2 in full: its program code
--   2401310004   voided, 2401310005 not billed, 2401300009 another day: not listed

INSERT INTO xxCODE (CodeType, Code, Dscp, ProgCode) VALUES
    ('PayType', '1', '信用卡', '03'),
    ('PayType', '2', '禮券', '11'),
    ('PayType', '3', '悠遊卡', ''),
    ('PayType', '4', '代用券', '0064'),
    ('PayType', '7', '商品券', ''),
    ('KPTYPE', 'K', '廚房', 'K1');

INSERT INTO OCHECK (OPDate, CheckDate, CheckNo, BillTime, DelMark, CheckAmt, CashAmt, PayType,
                    PayAmt1, PayAmt2, PayAmt3, PayAmt4, POSID, UpdDate) VALUES
    ('2024-01-31', '2024-01-31', '2401310001', '10:00', '', 350, 350, '', 0, 0, 0, 0, '01', '2024-01-31 10:00:10'),
    ('2024-01-31', '2024-01-31', '240131-0013', '11:30', '', 500, 200, '2', 0, 300, 0, 0, '02', '2024-01-31 11:30:00'),
    ('2024-01-31', '2024-01-31', '2401310006', '12:00', '', 12.5, 0, '3', 0, 0, 12.5, 0, '01', '2024-01-31 12:00:00'),
    ('2024-01-31', '2024-01-31', '2401310007', '13:00', '', -80, 0, '1', -80, 0, 0, 0, '03', '2024-01-31 13:00:00'),
    ('2024-01-31', '2024-01-31', '240131P0012', '11:00', '', 500, 0, '2', 0, 500, 0, 0, '02', '2024-01-31 21:05:09'),
    ('2024-01-31', '2024-01-31', '2401310004', '12:30', 'X', 90, 90, '', 0, 0, 0, 0, '01', '2024-01-31 12:40:00'),
    ('2024-01-31', '2024-01-31', '2401310005', '', '', 60, 60, '', 0, 0, 0, 0, '01', '2024-01-31 12:50:00'),
    ('2024-01-30', '2024-01-30', '2401300009', '20:00', '', 70, 70, '', 0, 0, 0, 0, '01', '2024-01-30 20:00:00');
